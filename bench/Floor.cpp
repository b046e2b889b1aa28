#include "Floor.h"

#include <string>
#include <utility>
#include <vector>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"

namespace VornelinkBench {

namespace {

namespace Core = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core;
namespace Selection = Com::Morvane::Dravo::BrowserInterop::Solutions::Services::Selection;
using ObjRef = Core::_2014_02::InteropObjRef;

// What a call keeps of its payloads until it ends, as a pipeline that hands
// the host one list per call must keep what it read: the references and the
// occurrence ids, as the library does. Of an Occurrence2 selection that is
// its ids and the references read from its pairs' values; the pairs
// themselves go with the selection, as they do in the library.
struct Contracts {
  std::vector<ObjRef> refs;
  std::vector<Selection::_2014_10::OccSelection> selections;
  std::vector<std::vector<std::string>> occurrenceIds2;
  std::vector<ObjRef> namedRefs;
  std::size_t parsed = 0;

  explicit Contracts(std::size_t n) {
    refs.reserve(n);
    selections.reserve(n);
    occurrenceIds2.reserve(n);
    namedRefs.reserve(3 * n);
  }

  void ReadUid(const std::string& payload) { parsed += refs.emplace_back().FromJsonString(payload) ? 1 : 0; }
  void ReadOccurrence(const std::string& payload) {
    parsed += selections.emplace_back().FromJsonString(payload) ? 1 : 0;
  }
  void ReadOccurrence2(const std::string& payload) {
    Selection::_2015_10::OccSelection selection;
    if (!selection.FromJsonString(payload)) return;
    ++parsed;
    occurrenceIds2.push_back(std::move(selection.occurrenceIds));
    for (const auto& pair : selection.namedRefs) namedRefs.emplace_back().FromJsonString(pair.value);
  }
};

}  // namespace

std::size_t FloorUid(const ObjectRefList& refs) {
  Contracts contracts(0);
  contracts.refs.reserve(refs.size());
  for (const auto& ref : refs) contracts.ReadUid(ref.payload);
  return contracts.parsed;
}

std::size_t FloorOccurrence(const ObjectRefList& refs) {
  Contracts contracts(0);
  contracts.selections.reserve(refs.size());
  for (const auto& ref : refs) contracts.ReadOccurrence(ref.payload);
  return contracts.parsed;
}

std::size_t FloorOccurrence2(const ObjectRefList& refs) {
  Contracts contracts(0);
  contracts.occurrenceIds2.reserve(refs.size());
  contracts.namedRefs.reserve(3 * refs.size());
  for (const auto& ref : refs) contracts.ReadOccurrence2(ref.payload);
  return contracts.parsed;
}

std::size_t FloorSelection(const ObjectRefList& first, const ObjectRefList& second) {
  Contracts contracts(0);
  contracts.occurrenceIds2.reserve(first.size() + second.size());
  contracts.namedRefs.reserve(3 * (first.size() + second.size()));
  for (const auto& ref : first) contracts.ReadOccurrence2(ref.payload);
  for (const auto& ref : second) contracts.ReadOccurrence2(ref.payload);
  return contracts.parsed;
}

std::size_t FloorMixed(const ObjectRefList& refs) {
  const std::string uidType = Core::_2014_10::InteropObjRef::UID_TYPE();
  const std::string occurrenceType = Core::_2014_10::InteropObjRef::OCCURRENCE_TYPE();
  const std::string occurrence2Type = Core::_2014_10::InteropObjRef::OCCURRENCE2_TYPE();
  Contracts contracts(refs.size());
  for (const auto& ref : refs) {
    if (ref.type == uidType) {
      contracts.ReadUid(ref.payload);
    } else if (ref.type == occurrenceType) {
      contracts.ReadOccurrence(ref.payload);
    } else if (ref.type == occurrence2Type) {
      contracts.ReadOccurrence2(ref.payload);
    }
  }
  return contracts.parsed;
}

}  // namespace VornelinkBench
