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
// the host one list per call must keep what it read, and exactly what the
// library keeps: of a UID reference its UID (the reference itself goes), of
// an Occurrence selection its references and occurrence ids, of an
// Occurrence2 selection its ids and the references read from its pairs'
// values (the pairs go with the selection, as they do in the library). Each
// list is sized for the payloads of its own type, as the library's are.
struct Contracts {
  std::vector<std::string> uids;
  std::vector<Selection::_2014_10::OccSelection> selections;
  std::vector<std::vector<std::string>> occurrenceIds2;
  std::vector<ObjRef> namedRefs;
  std::size_t parsed = 0;

  void Reserve(std::size_t uidCount, std::size_t occurrenceCount, std::size_t occurrence2Count) {
    uids.reserve(uidCount);
    selections.reserve(occurrenceCount);
    occurrenceIds2.reserve(occurrence2Count);
    namedRefs.reserve(3 * occurrence2Count);
  }

  void ReadUid(const std::string& payload) {
    ObjRef reference;
    if (!reference.FromJsonString(payload)) return;
    ++parsed;
    uids.push_back(std::move(reference.uid));
  }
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
  Contracts contracts;
  contracts.Reserve(refs.size(), 0, 0);
  for (const auto& ref : refs) contracts.ReadUid(ref.payload);
  return contracts.parsed;
}

std::size_t FloorOccurrence(const ObjectRefList& refs) {
  Contracts contracts;
  contracts.Reserve(0, refs.size(), 0);
  for (const auto& ref : refs) contracts.ReadOccurrence(ref.payload);
  return contracts.parsed;
}

std::size_t FloorOccurrence2(const ObjectRefList& refs) {
  Contracts contracts;
  contracts.Reserve(0, 0, refs.size());
  for (const auto& ref : refs) contracts.ReadOccurrence2(ref.payload);
  return contracts.parsed;
}

std::size_t FloorSelection(const ObjectRefList& first, const ObjectRefList& second) {
  Contracts contracts;
  contracts.Reserve(0, 0, first.size() + second.size());
  for (const auto& ref : first) contracts.ReadOccurrence2(ref.payload);
  for (const auto& ref : second) contracts.ReadOccurrence2(ref.payload);
  return contracts.parsed;
}

std::size_t FloorMixed(const ObjectRefList& refs) {
  const std::string uidType = Core::_2014_10::InteropObjRef::UID_TYPE();
  const std::string occurrenceType = Core::_2014_10::InteropObjRef::OCCURRENCE_TYPE();
  const std::string occurrence2Type = Core::_2014_10::InteropObjRef::OCCURRENCE2_TYPE();
  // The library groups the references by type before it reads any; the
  // floor counts them, so that each list is sized for its own type.
  std::size_t counts[3] = {};
  for (const auto& ref : refs) {
    if (ref.type == uidType) {
      ++counts[0];
    } else if (ref.type == occurrenceType) {
      ++counts[1];
    } else if (ref.type == occurrence2Type) {
      ++counts[2];
    }
  }
  Contracts contracts;
  contracts.Reserve(counts[0], counts[1], counts[2]);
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
