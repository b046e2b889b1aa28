#pragma once

// Grouping of one entry list by product, for the selection-change event.
//
// The rule: for each entry with a product UID, in list order, take the
// identifier of the UID (cut at a zero byte), scan the group list from its
// start for the first group whose identifier equals it (the group's on the
// left), and add the entry's occurrence ids there, or to a new group at the
// end when none does.
//
// Identifiers only compare for equality, so a scan is needed for each UID
// text not met before in the list, and only for those: a UID met before
// has the same identifier, the groups ahead of its group all answered
// "unequal" to it and still do, and groups made since stand behind it, so
// the scan would find the same group again. A group made for a UID is
// remembered only if its copy of the identifier equals the identifier (a
// host may have a default identifier that equals nothing); otherwise that
// UID is scanned for every time, as the rule does. The groups, their order
// and their contents are the rule's; only the comparisons made are fewer.
// U distinct UIDs over G groups still cost up to U x G comparisons.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "Orvik/DataManagement/DatabaseIdentifier.h"
#include "Orvik/DataManagement/Services/Services.h"
#include "Orvik/Memory/CppMemory.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"
#include "TextIndex.h"

namespace Orvik::PDM::Tovix::Interop {

// The occurrences of one product within one list. The id lists point into
// the entries, which outlive the groups.
template <class Identifier>
struct BasicProductOccurrenceGroup {
  Identifier productId;
  std::vector<const std::vector<std::string>*, Memory::SMAlloc<const std::vector<std::string>*>> occurrenceIdLists;
};
template <class Identifier>
using BasicProductOccurrenceGroupList =
    std::vector<BasicProductOccurrenceGroup<Identifier>, Memory::SMAlloc<BasicProductOccurrenceGroup<Identifier>>>;

// The rule above for any identifier with a copy constructor and a
// deterministic operator==; identify(uid) gives a UID's identifier or null,
// and null stands for unresolved. Nothing is kept on an exception.
template <class Identifier, class Identify>
BasicProductOccurrenceGroupList<Identifier> GroupEntriesByProduct(const OccurrenceEntryList& entries,
                                                                  Identify identify, const Identifier& unresolved) {
  BasicProductOccurrenceGroupList<Identifier> groups;
  // Each UID text met so far and the index of its group.
  TextIndex<std::size_t> groupOfUid;
  for (const OccurrenceEntry& entry : entries) {
    if (entry.product.uid.empty()) continue;
    const std::string_view uid = CutUid(entry, entry.product.uid);
    if (const std::size_t* known = groupOfUid.Find(uid)) {
      groups[*known].occurrenceIdLists.push_back(&entry.occurrenceIds);
      continue;
    }
    const Identifier* found = identify(uid);
    const Identifier& productId = found != nullptr ? *found : unresolved;
    std::size_t match = 0;
    while (match < groups.size() && !(groups[match].productId == productId)) ++match;
    if (match == groups.size()) {
      BasicProductOccurrenceGroup<Identifier> group{Identifier(productId), {}};
      group.occurrenceIdLists.push_back(&entry.occurrenceIds);
      groups.push_back(std::move(group));
      if (!(groups.back().productId == productId)) continue;
    } else {
      groups[match].occurrenceIdLists.push_back(&entry.occurrenceIds);
    }
    groupOfUid.Reserve(groupOfUid.size() + 1);
    groupOfUid.Insert(uid, match);
  }
  return groups;
}

using ProductOccurrenceGroup = BasicProductOccurrenceGroup<DataManagement::DatabaseIdentifier>;
using ProductOccurrenceGroupList = BasicProductOccurrenceGroupList<DataManagement::DatabaseIdentifier>;

// The rule with the identifiers the web-application service resolved;
// UIDs it left out share the default identifier.
ProductOccurrenceGroupList GroupByProduct(const OccurrenceEntryList& entries,
                                          const DataManagement::UidIdentifierMap& identifiers);

}  // namespace Orvik::PDM::Tovix::Interop
