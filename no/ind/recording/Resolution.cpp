#include "Resolution.h"

#include <unordered_set>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"
#include "SessionFile.h"

namespace Orvik::PDM::Tovix::Interop::Recording {

namespace {

namespace Selection = Com::Morvane::Dravo::BrowserInterop::Solutions::Services::Selection;
using Reference = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_02::InteropObjRef;
using TypedReference = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;
using DataManagement::DatabaseIdentifier;

class UidCollector {
 public:
  explicit UidCollector(Memory::SMStringList& uids) : uids_(uids) {}

  void Add(const std::string& uid) {
    // Tested before it is cut at a zero byte, as the plug-in tests it: "\0x"
    // is sent as "".
    if (uid.empty()) return;
    const std::string_view text(uid.c_str());
    if (!seen_.emplace(text).second) return;
    uids_.emplace_back(text);
  }

  void AddList(const ObjectRefList& refs) {
    static const std::string occurrence = TypedReference::OCCURRENCE_TYPE();
    static const std::string occurrence2 = TypedReference::OCCURRENCE2_TYPE();
    for (const TypedReference& ref : refs) {
      if (ref.type == occurrence) {
        Selection::_2014_10::OccSelection selection;
        if (!selection.FromJsonString(ref.payload)) continue;
        Add(selection.product.uid);
        Add(selection.element.uid);
      } else if (ref.type == occurrence2) {
        Selection::_2015_10::OccSelection selection;
        if (!selection.FromJsonString(ref.payload)) continue;
        // Read into one reference per key, one pair after another, as the
        // plug-in reads them: every UID it can end up with is asked for.
        Reference product, element;
        for (const auto& pair : selection.namedRefs) {
          Reference* target = pair.key == "product" ? &product : pair.key == "Xel0Element" ? &element : nullptr;
          if (target == nullptr) continue;
          target->FromJsonString(pair.value);
          Add(target->uid);
        }
      }
    }
  }

 private:
  Memory::SMStringList& uids_;
  std::unordered_set<std::string> seen_;
};

}  // namespace

Memory::SMStringList SelectionUids(const ObjectRefList& first, const ObjectRefList& second) {
  Memory::SMStringList uids;
  UidCollector collector(uids);
  collector.AddList(first);
  collector.AddList(second);
  return uids;
}

std::vector<std::string> ResolutionTable::Classify(const Memory::SMStringList& uids,
                                                   const DataManagement::UidIdentifierMap& identifiers) {
  const DatabaseIdentifier unresolved;
  std::vector<std::string> disagreeing;
  for (const Memory::SMString& uid : uids) {
    const DatabaseIdentifier* identifier = identifiers.Find(uid);
    const bool resolved = identifier != nullptr && !(*identifier == unresolved);
    std::string key(uid.data(), uid.size());
    const auto known = classOfUid_.find(key);
    if (known != classOfUid_.end()) {
      const bool agrees = known->second == kUnresolved ? !resolved
                                                       : resolved && classes_[known->second] == *identifier;
      if (!agrees) disagreeing.push_back(std::move(key));
      continue;
    }
    const std::size_t k = resolved ? ClassOf(*identifier) : kUnresolved;
    if (k != kUnresolved) {
      // Escaped as the payloads are, so that a key matches its payload's
      // UID in the replay even where bytes that are not UTF-8 were replaced.
      std::string entry = members_.empty() ? "" : ", ";
      AppendQuoted(entry, key);
      entry += ": \"id-" + std::to_string(k + 1) + '"';
      members_ += entry;
    }
    classOfUid_.emplace(std::move(key), k);
  }
  return disagreeing;
}

std::size_t ResolutionTable::ClassOf(const DatabaseIdentifier& identifier) {
  for (std::size_t k = 0; k < classes_.size(); ++k)
    if (classes_[k] == identifier) return k;
  classes_.emplace_back(identifier);
  return classes_.size() - 1;
}

}  // namespace Orvik::PDM::Tovix::Interop::Recording
