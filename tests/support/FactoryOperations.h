#pragma once

// The four operations of IApplicationEventFactory as tables of cases name
// them, and one way to call each.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "IApplicationEventFactory.h"

namespace FactoryOperations {

using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::ObjectRefList;
using Orvik::PDM::Tovix::Interop::ProviderList;

enum class Operation { KindA, KindB, KindC, Selection };

inline constexpr Operation kOperations[] = {Operation::KindA, Operation::KindB, Operation::KindC,
                                            Operation::Selection};
// The three that take one reference list.
inline constexpr Operation kKindOperations[] = {Operation::KindA, Operation::KindB, Operation::KindC};

// The operation's own name, CreateKindAEvents and so on.
inline const char* OperationName(Operation operation) {
  switch (operation) {
    case Operation::KindA:
      return "CreateKindAEvents";
    case Operation::KindB:
      return "CreateKindBEvents";
    case Operation::KindC:
      return "CreateKindCEvents";
    case Operation::Selection:
      return "CreateSelectionEvents";
  }
  return "?";
}

// KindA, KindB, KindC or Selection, for test names: the name without
// "Create" and "Events".
inline std::string ShortName(Operation operation) {
  std::string_view name = OperationName(operation);
  name.remove_prefix(std::string_view("Create").size());
  name.remove_suffix(std::string_view("Events").size());
  return std::string(name);
}

inline void PrintTo(Operation operation, std::ostream* out) { *out << ShortName(operation); }

// Calls operation on factory: objects are the references of the call (of
// the first list for a selection change), second the second list, and code
// the code of a kind B call; each operation takes what it needs of them.
inline void Call(IApplicationEventFactory& factory, Operation operation, const ObjectRefList& objects,
                 const ObjectRefList& second, std::uint32_t code, ProviderList& providers) {
  switch (operation) {
    case Operation::KindA:
      factory.CreateKindAEvents(objects, providers);
      return;
    case Operation::KindB:
      factory.CreateKindBEvents(objects, code, providers);
      return;
    case Operation::KindC:
      factory.CreateKindCEvents(objects, providers);
      return;
    case Operation::Selection:
      factory.CreateSelectionEvents(objects, second, providers);
      return;
  }
}

}  // namespace FactoryOperations
