#include "Floor.h"

#include <string>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"

namespace VornelinkBench {

namespace {

namespace Core = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core;
namespace Selection = Com::Morvane::Dravo::BrowserInterop::Solutions::Services::Selection;

bool ParseUid(const std::string& payload) {
  Core::_2014_02::InteropObjRef ref;
  return ref.FromJsonString(payload);
}

bool ParseOccurrence(const std::string& payload) {
  Selection::_2014_10::OccSelection selection;
  return selection.FromJsonString(payload);
}

bool ParseOccurrence2(const std::string& payload) {
  Selection::_2015_10::OccSelection selection;
  if (!selection.FromJsonString(payload)) return false;
  for (const auto& pair : selection.namedRefs) {
    Core::_2014_02::InteropObjRef ref;
    ref.FromJsonString(pair.value);
  }
  return true;
}

template <bool (*Parse)(const std::string&)>
std::size_t ParseAll(const ObjectRefList& refs) {
  std::size_t parsed = 0;
  for (const auto& ref : refs) parsed += Parse(ref.payload) ? 1 : 0;
  return parsed;
}

}  // namespace

std::size_t FloorUid(const ObjectRefList& refs) { return ParseAll<ParseUid>(refs); }
std::size_t FloorOccurrence(const ObjectRefList& refs) { return ParseAll<ParseOccurrence>(refs); }
std::size_t FloorOccurrence2(const ObjectRefList& refs) { return ParseAll<ParseOccurrence2>(refs); }

std::size_t FloorMixed(const ObjectRefList& refs) {
  const std::string uidType = Core::_2014_10::InteropObjRef::UID_TYPE();
  const std::string occurrenceType = Core::_2014_10::InteropObjRef::OCCURRENCE_TYPE();
  const std::string occurrence2Type = Core::_2014_10::InteropObjRef::OCCURRENCE2_TYPE();
  std::size_t parsed = 0;
  for (const auto& ref : refs) {
    bool ok = false;
    if (ref.type == uidType) {
      ok = ParseUid(ref.payload);
    } else if (ref.type == occurrenceType) {
      ok = ParseOccurrence(ref.payload);
    } else if (ref.type == occurrence2Type) {
      ok = ParseOccurrence2(ref.payload);
    }
    parsed += ok ? 1 : 0;
  }
  return parsed;
}

}  // namespace VornelinkBench
