// The grouping by product remembers the group of each UID text and scans
// the group list only for UIDs not met before. These tests run the rule as
// written (a scan from the start for every entry) beside it on generated
// entry lists and require the same groups, in the same order, holding the
// same entries.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "Orvik/DataManagement/DatabaseIdentifier.h"
#include "Orvik/Memory/ChainedHashMap.h"
#include "Orvik/Memory/CppMemory.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"
#include "ProductGrouping.h"

namespace {

using namespace std::string_literals;
using Orvik::DataManagement::DatabaseIdentifier;
using Orvik::DataManagement::UidIdentifierMap;
using Orvik::Memory::SMString;
using Orvik::PDM::Tovix::Interop::BasicProductOccurrenceGroupList;
using Orvik::PDM::Tovix::Interop::GroupByProduct;
using Orvik::PDM::Tovix::Interop::GroupEntriesByProduct;
using Orvik::PDM::Tovix::Interop::OccurrenceEntry;
using Orvik::PDM::Tovix::Interop::OccurrenceEntryList;

// The rule as written: every entry scans the groups from the start.
template <class Identifier, class Identify>
BasicProductOccurrenceGroupList<Identifier> LiteralRule(const OccurrenceEntryList& entries, Identify identify,
                                                        const Identifier& unresolved) {
  BasicProductOccurrenceGroupList<Identifier> groups;
  for (const OccurrenceEntry& entry : entries) {
    if (entry.product.uid.empty()) continue;
    const Identifier* found = identify(std::string_view(entry.product.uid.c_str()));
    const Identifier& productId = found != nullptr ? *found : unresolved;
    auto match = groups.begin();
    while (match != groups.end() && !(match->productId == productId)) ++match;
    if (match == groups.end()) {
      groups.push_back({Identifier(productId), {}});
      match = groups.end() - 1;
    }
    match->occurrenceIdLists.push_back(&entry.occurrenceIds);
  }
  return groups;
}

// splitmix64, so that a failing seed can be replayed.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::size_t Below(std::size_t bound) {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::size_t>((z ^ (z >> 31)) % bound);
  }

 private:
  std::uint64_t state_;
};

// Product UIDs, mixing the cases that remembering UIDs must not confuse:
// other UIDs of an identified product, unresolved ones (they share the
// default identifier), zero bytes (the lookup cuts there), and the empty
// UID (the entry is left out).
const std::vector<std::string> kPool = {
    "P1", "P2", "P3", "P1-alias", "P2-alias", "X1", "X2",
    "P1\0tail"s,  // looked up as P1
    "P3\0other"s, // as P3
    "\0lead"s,    // as the empty UID, which resolves
    "",
    "id\0-1"s,    // as "id", unresolved
    "Q4", "Q5",
    "Q6", "Q7",    // identifiers that differ only after a zero byte
};
// Resolutions keyed by the text the grouping looks up.
const std::map<std::string, std::string> kResolved = {
    {"P1", "id-1"}, {"P2", "id-2"}, {"P3", "id-3"}, {"P1-alias", "id-1"}, {"P2-alias", "id-2"},
    {"", "id-empty"}, {"Q4", "id-4"}, {"Q5", "id-5"}, {"Q6", "id\0x"s}, {"Q7", "id\0y"s},
};

UidIdentifierMap Identifiers() {
  UidIdentifierMap identifiers;
  for (const auto& [uid, text] : kResolved) identifiers.Emplace(SMString(uid.data(), uid.size()), text);
  return identifiers;
}

// count entries whose product UIDs come from uids, each with a short id
// list of its own so that every entry can be told apart.
OccurrenceEntryList MakeEntries(Random& random, std::size_t count, const std::vector<std::string>& uids) {
  OccurrenceEntryList entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    OccurrenceEntry& entry = entries.emplace_back();
    entry.product.uid = uids[random.Below(uids.size())];
    entry.element.uid = "E" + std::to_string(i);
    for (std::size_t k = random.Below(3); k > 0; --k) entry.occurrenceIds.push_back("o" + std::to_string(i));
  }
  return entries;
}

template <class Identifier>
void ExpectSameGroups(const BasicProductOccurrenceGroupList<Identifier>& expected,
                      const BasicProductOccurrenceGroupList<Identifier>& actual,
                      const std::function<std::string(const Identifier&)>& show) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t g = 0; g < expected.size(); ++g) {
    EXPECT_EQ(show(actual[g].productId), show(expected[g].productId)) << "group " << g;
    EXPECT_TRUE(actual[g].occurrenceIdLists == expected[g].occurrenceIdLists) << "entries of group " << g;
  }
}

std::string Show(const DatabaseIdentifier& id) {
  return id.IsDefault() ? "(default)" : std::string(id.GetText().data(), id.GetText().size());
}

// Each group's product and the first occurrence id of each of its entries.
using ProductGroups = std::vector<std::pair<std::string, std::vector<std::string>>>;
ProductGroups Describe(const Orvik::PDM::Tovix::Interop::ProductOccurrenceGroupList& groups) {
  ProductGroups described;
  for (const auto& group : groups) {
    auto& [product, ids] = described.emplace_back(Show(group.productId), std::vector<std::string>());
    for (const auto* list : group.occurrenceIdLists) ids.push_back(list->front());
  }
  return described;
}

TEST(GroupingEquivalence, SameGroupsAsTheScanOnGeneratedLists) {
  const UidIdentifierMap identifiers = Identifiers();
  auto identify = [&identifiers](std::string_view uid) { return identifiers.Find(uid); };
  const DatabaseIdentifier unresolved;
  const std::vector<std::string>& pool = kPool;
  // Lengths from empty to far more entries than UIDs, and pools from one
  // UID to all of them, so that both first meetings and repeats abound.
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    Random random(seed);
    std::vector<std::string> uids;
    for (std::size_t n = 1 + random.Below(pool.size()); n > 0; --n) uids.push_back(pool[random.Below(pool.size())]);
    const OccurrenceEntryList entries = MakeEntries(random, random.Below(120), uids);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ExpectSameGroups<DatabaseIdentifier>(LiteralRule(entries, identify, unresolved), GroupByProduct(entries, identifiers),
                                         Show);
  }
}

TEST(GroupingEquivalence, SharedIdentifiersZeroBytesAndUnresolvedInOneList) {
  const UidIdentifierMap identifiers = Identifiers();
  OccurrenceEntryList entries;
  // Alias before the UID it shares an identifier with; unresolved UIDs,
  // two texts that differ only after a zero byte, an empty UID between.
  for (const std::string& uid : {"P1-alias"s, "X1"s, "P1"s, ""s, "P1\0tail"s, "X2"s, "Q6"s, "Q7"s, "\0lead"s, "P1"s}) {
    OccurrenceEntry& entry = entries.emplace_back();
    entry.product.uid = uid;
    entry.occurrenceIds = {"o" + std::to_string(entries.size())};
  }
  const ProductGroups groups = Describe(GroupByProduct(entries, identifiers));
  const ProductGroups expected = {
      {"id-1", {"o1", "o3", "o5", "o10"}}, {"(default)", {"o2", "o6"}}, {"id\0x"s, {"o7"}},
      {"id\0y"s, {"o8"}},                  {"id-empty", {"o9"}},
  };
  EXPECT_EQ(groups, expected);
}

// 128 UIDs of seven two-byte blocks, each "A\\" or "BA": 65 x 27 + 92 =
// 66 x 27 + 65, so all share the map's hash and stand in one chain.
std::vector<std::string> CollidingUids() {
  std::vector<std::string> uids;
  for (unsigned bits = 0; bits < 128; ++bits) {
    std::string uid;
    for (int block = 0; block < 7; ++block) uid += (bits >> block & 1) != 0 ? "BA" : "A\\";
    uids.push_back(uid);
  }
  return uids;
}

TEST(GroupingEquivalence, SameGroupsWhenUidsShareTheMapsHash) {
  const std::vector<std::string> uids = CollidingUids();
  UidIdentifierMap identifiers;
  // Every fifth UID unresolved; the others over 40 identifiers, so that
  // UIDs share them.
  for (std::size_t i = 0; i < uids.size(); ++i) {
    ASSERT_EQ(Orvik::Memory::HashText(uids[i]), Orvik::Memory::HashText(uids[0]));
    if (i % 5 != 0) identifiers.Emplace(SMString(uids[i].data(), uids[i].size()), "id-" + std::to_string(i % 40));
  }
  auto identify = [&identifiers](std::string_view uid) { return identifiers.Find(uid); };
  const DatabaseIdentifier unresolved;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    Random random(seed);
    const OccurrenceEntryList entries = MakeEntries(random, 500, uids);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ExpectSameGroups<DatabaseIdentifier>(LiteralRule(entries, identify, unresolved), GroupByProduct(entries, identifiers),
                                         Show);
  }
}

// An identifier whose equality is deterministic but neither transitive
// nor reflexive: two are equal when their tag sets meet, so an empty set
// equals nothing, not even itself. The rule's answer then depends on which
// equal group comes first, and a UID of the empty set makes a group of its
// own every time; a grouping that found another group than the first equal
// one, or remembered a group its identifier does not equal, differs.
struct Tags {
  unsigned mask;
  bool operator==(const Tags& other) const {
    ++comparisons;
    return (mask & other.mask) != 0;
  }
  static inline std::size_t comparisons = 0;
};

TEST(GroupingEquivalence, FirstEqualGroupWhenEqualityIsNotTransitive) {
  // a ~ ab ~ b, but a and b differ: "a" then "b" make two groups, and "ab"
  // must join the first.
  const std::map<std::string, Tags, std::less<>> tags = {
      {"a", {1}}, {"b", {2}}, {"ab", {3}}, {"c", {4}}, {"bc", {6}}, {"none", {0}}};
  auto identify = [&tags](std::string_view uid) {
    auto found = tags.find(uid);
    return found == tags.end() ? nullptr : &found->second;
  };
  const Tags unresolved{8};
  std::vector<std::string> uids;
  for (const auto& [uid, tag] : tags) uids.push_back(uid);
  uids.push_back("unknown");
  for (std::uint64_t seed = 1; seed <= 300; ++seed) {
    Random random(seed);
    const OccurrenceEntryList entries = MakeEntries(random, random.Below(60), uids);
    SCOPED_TRACE("seed " + std::to_string(seed));
    ExpectSameGroups<Tags>(LiteralRule(entries, identify, unresolved), GroupEntriesByProduct(entries, identify, unresolved),
                           [](const Tags& t) { return std::to_string(t.mask); });
  }
}

TEST(GroupingEquivalence, ScansOnlyForUidsNotMetBefore) {
  // 5,000 entries over 40 UIDs of 40 products: the scan costs up to
  // 40 x 40 comparisons in all, where scanning for every entry would cost
  // about 5,000 x 20.
  std::map<std::string, Tags, std::less<>> tags;
  std::vector<std::string> uids;
  for (unsigned i = 0; i < 40; ++i) {
    uids.push_back("U" + std::to_string(i));
    tags[uids.back()] = Tags{1u << (i % 32)};
  }
  auto identify = [&tags](std::string_view uid) { return &tags.find(uid)->second; };
  Random random(7);
  const OccurrenceEntryList entries = MakeEntries(random, 5'000, uids);
  Tags::comparisons = 0;
  const auto groups = GroupEntriesByProduct(entries, identify, Tags{0});
  EXPECT_EQ(groups.size(), 32u);
  EXPECT_LE(Tags::comparisons, 40u * 40u);
}

}  // namespace
