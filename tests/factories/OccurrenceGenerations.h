#pragma once

// The two generations of occurrence payloads, for the tests that run each
// case through both: the type factory, its parse, the line that its
// assertion reports name, and a writer of payloads.

#include <memory>
#include <string>
#include <vector>

#include "FactoryTestSupport.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"

namespace FactoryTests {

struct Generation {
  const char* name;
  std::unique_ptr<Orvik::PDM::Tovix::Interop::IInteropTypeEventFactory> (*make)(
      Orvik::DataManagement::Services::Tovix::IEventService*);
  void (*parse)(const Orvik::PDM::Tovix::Interop::PayloadList&, Orvik::PDM::Tovix::Interop::OccurrenceEntryList&);
  int line;                // of the report for a payload that does not parse
  bool hasProductContext;  // the _2014_10 generation has none to write
  // A payload of these occurrence ids and references. A reference whose UID
  // is empty is left out ("{}" for _2014_10, no pair for _2015_10); the
  // product context is dropped where the generation has none.
  std::string (*payload)(const std::vector<std::string>& ids, const std::string& product, const std::string& context,
                         const std::string& element);
};

template <class TypeFactory>
std::unique_ptr<Orvik::PDM::Tovix::Interop::IInteropTypeEventFactory> MakeTypeFactory(
    Orvik::DataManagement::Services::Tovix::IEventService* service) {
  return std::make_unique<TypeFactory>(service);
}

inline std::string ReferenceOrEmpty(const std::string& uid, const char* type) {
  return uid.empty() ? "{}" : UidRef(uid, type);
}

inline const Generation kGenerations[] = {
    {"Occurrence2014", &MakeTypeFactory<Orvik::PDM::Tovix::Interop::OccurrenceObjEventFactory>,
     &Orvik::PDM::Tovix::Interop::OccurrenceObjEventFactory::ParseOccurrenceEntries, 72, false,
     [](const std::vector<std::string>& ids, const std::string& product, const std::string&,
        const std::string& element) {
       return Occurrence2014(ids, ReferenceOrEmpty(product, "Product"), ReferenceOrEmpty(element, "Element"));
     }},
    {"Occurrence2015", &MakeTypeFactory<Orvik::PDM::Tovix::Interop::Occurrence2ObjEventFactory>,
     &Orvik::PDM::Tovix::Interop::Occurrence2ObjEventFactory::ParseOccurrenceEntries, 97, true,
     [](const std::vector<std::string>& ids, const std::string& product, const std::string& context,
        const std::string& element) {
       std::vector<NamedRef> refs;
       if (!product.empty()) refs.push_back({"product", UidRef(product, "Product")});
       if (!context.empty()) refs.push_back({"ProductContextInfo", UidRef(context, "Context")});
       if (!element.empty()) refs.push_back({"Xel0Element", UidRef(element, "Element")});
       return Occurrence2015(ids, refs);
     }},
};

}  // namespace FactoryTests
