// The indices the library computes, each stepped over at its edges: lists
// of sizes around the prefetch distance (8) and its multiples, hash maps
// through their growths, the keyed text index round its last slot, and the
// text hash over every length of tail. Every case checks what it gets
// back; under AddressSanitizer a read one past a list also fails it, since
// the host allocator then takes each block from malloc at its exact size.
//
// Host-allocator lists are not annotated by the standard library (it marks
// only std::allocator storage), so a read past size() is seen only where
// nothing lies between size() and capacity(): entry lists are reserved to
// the number of payloads, and the group lists of a selection grow by
// doubling, so sizes that are powers of two leave no spare room.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Orvik/DataManagement/Tovix/OccurrenceSelectionEventData.h"
#include "Orvik/Memory/ChainedHashMap.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"
#include "Standin/Memory.h"
#include "TextIndex.h"
#include "Standin/Services.h"
#include "Support.h"

namespace Robustness {
namespace {

using Orvik::DataManagement::Tovix::ObjectWithContextList;
using Orvik::Memory::DynamicPointerCast;
using Orvik::PDM::Tovix::Interop::AppendSelectionEvent;
using Orvik::PDM::Tovix::Interop::BuildObjectsWithContext;
using Orvik::PDM::Tovix::Interop::Occurrence2ObjEventFactory;
using Orvik::PDM::Tovix::Interop::OccurrenceEntryList;
using Orvik::PDM::Tovix::Interop::OccurrenceObjEventFactory;
using Orvik::PDM::Tovix::Interop::OccurrenceSelectionEvent;
using Orvik::PDM::Tovix::Interop::PayloadList;
using Orvik::PDM::Tovix::Interop::SipHash;
using Orvik::PDM::Tovix::Interop::TextIndex;

// Around the prefetch distance, twice it (the farther prefetch), and past
// both; 8, 16, 32 and 64 fill their group lists exactly.
const std::size_t kSizes[] = {0, 1, 7, 8, 9, 15, 16, 17, 23, 24, 25, 31, 32, 33, 64, 65};

std::string Id(const std::string& prefix, std::size_t i) { return prefix + std::to_string(i); }

class IndexEdges : public testing::TestWithParam<std::size_t> {
 protected:
  void SetUp() override { Settle(); }
  void TearDown() override {
    Standin::SetResolution({});
    Settle();
  }
};

INSTANTIATE_TEST_SUITE_P(Sizes, IndexEdges, testing::ValuesIn(kSizes),
                         [](const testing::TestParamInfo<std::size_t>& info) { return std::to_string(info.param); });

using Occurrences = std::vector<std::vector<std::string>>;

// The groups of the one selection event that providers ends with: product
// text and occurrence ids of each data item, in item order.
std::vector<std::pair<std::string, Occurrences>> Items(const ProviderList& providers) {
  std::vector<std::pair<std::string, Occurrences>> items;
  auto event = DynamicPointerCast<OccurrenceSelectionEvent>(providers.back()->GetEvent(201603));
  if (!event) {
    ADD_FAILURE() << "no selection event";
    return items;
  }
  for (const auto& item : event->GetData()) {
    const auto& product = item->GetProduct();
    std::string name = product.IsDefault() ? "default" : std::string(product.GetText().c_str());
    name += item->GetFlag() ? " first" : " second";
    Occurrences occurrences;
    for (const auto& occurrence : item->GetOccurrences()) {
      std::vector<std::string> ids;
      for (const auto& id : occurrence.occurrenceIds) ids.emplace_back(id.c_str());
      occurrences.push_back(std::move(ids));
    }
    items.emplace_back(std::move(name), std::move(occurrences));
  }
  return items;
}

// One group of n occurrences in the first list; in the second, n
// occurrences alternating between two products, so groups of n/2 rounded
// up and down. Each group's id lists are read with both prefetches.
TEST_P(IndexEdges, SelectionGroupsOfEverySizeKeepEachOccurrence) {
  const std::size_t n = GetParam();
  Standin::SetResolution({{"P", "id-P"}, {"A", "id-A"}, {"B", "id-B"}});
  PayloadList first;
  PayloadList second;
  std::vector<std::pair<std::string, Occurrences>> expected;
  Occurrences inP;
  Occurrences inA;
  Occurrences inB;
  for (std::size_t i = 0; i < n; ++i) {
    first.push_back(OccurrencePayload("P", Id("E", i), {Id("p", i), Id("q", i)}));
    inP.push_back({Id("p", i), Id("q", i)});
    const std::string product = i % 2 == 0 ? "A" : "B";
    second.push_back(OccurrencePayload(product, Id("F", i), {Id(product, i)}));
    (i % 2 == 0 ? inA : inB).push_back({Id(product, i)});
  }
  if (!inP.empty()) expected.emplace_back("id-P first", inP);
  if (!inA.empty()) expected.emplace_back("id-A second", inA);
  if (!inB.empty()) expected.emplace_back("id-B second", inB);

  OccurrenceEntryList firstEntries;
  OccurrenceEntryList secondEntries;
  OccurrenceObjEventFactory::ParseOccurrenceEntries(first, firstEntries);
  OccurrenceObjEventFactory::ParseOccurrenceEntries(second, secondEntries);
  ProviderList providers;
  AppendSelectionEvent(firstEntries, secondEntries, providers);
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(Items(providers), expected);
}

// n entries that all parse fill their list exactly; the texts of the entry
// eight ahead are asked for while each object is built.
TEST_P(IndexEdges, ObjectsWithContextForEveryEntry) {
  const std::size_t n = GetParam();
  PayloadList payloads;
  for (std::size_t i = 0; i < n; ++i) payloads.push_back(Occurrence2Payload("P", Id("C", i), Id("E", i), {"o"}));
  OccurrenceEntryList entries;
  Occurrence2ObjEventFactory::ParseOccurrenceEntries(payloads, entries);
  ASSERT_EQ(entries.size(), n);

  const ObjectWithContextList objects = BuildObjectsWithContext(entries);
  ASSERT_EQ(objects.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_EQ(std::string(objects[i]->uid.c_str()), Id("E", i));
    const auto* context = objects[i]->contextUids.Find(std::string_view("productContext"));
    ASSERT_NE(context, nullptr) << i;
    EXPECT_EQ(std::string(context->c_str()), Id("C", i));
  }
}

struct IdentityHasher {
  std::uint64_t operator()(std::uint64_t key) const noexcept { return key; }
};
struct SameNumber {
  bool operator()(std::uint64_t a, std::uint64_t b) const noexcept { return a == b; }
};
using NumberMap = Orvik::Memory::ChainedHashMap<std::uint64_t, std::uint64_t, IdentityHasher, SameNumber>;

// Keys that fill the last bucket as well as the first, whatever the bucket
// count (the top bits of the hash lie beyond every mask), and a map torn
// down at each size: every growth, the walk of each bucket array to its
// last slot, and the release of the first block with its array.
TEST_P(IndexEdges, HashMapOfEverySizeFindsAndVisitsEachKey) {
  const std::size_t n = GetParam();
  const std::size_t before = Standin::GetAllocationStats(Standin::Source::HostAllocator).live;
  {
    NumberMap map;
    std::map<std::uint64_t, std::uint64_t> expected;
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t key = (i % 2 == 0) ? i : ~std::uint64_t{0} - i;
      ASSERT_TRUE(map.Emplace(key, i).second) << key;
      expected[key] = i;
    }
    EXPECT_EQ(map.size(), n);
    EXPECT_GE(map.BucketCount(), n);
    EXPECT_LT(map.BucketCount(), 2 * n + 3);
    std::map<std::uint64_t, std::uint64_t> visited;
    for (const auto& entry : map) visited[entry.key] = entry.value;
    EXPECT_EQ(visited, expected);
    for (const auto& [key, value] : expected) {
      const std::uint64_t* found = map.Find(key);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(*found, value);
    }
    for (const auto& [key, value] : expected) {
      std::size_t compared = 0;
      const std::uint64_t* found = map.FindCounting(key, compared);
      ASSERT_NE(found, nullptr) << key;
      EXPECT_EQ(*found, value);
      EXPECT_GE(compared, 1u);
    }
    EXPECT_EQ(map.Find(std::uint64_t{1}), nullptr);
  }
  EXPECT_EQ(Standin::GetAllocationStats(Standin::Source::HostAllocator).live, before);
}

// Every probe but the first wraps round from the last slot to the first;
// the sizes cross each growth of the slot array (16 slots hold 8 keys, 32
// hold 16, and so on).
struct LastSlotHash {
  std::uint64_t operator()(std::string_view) const noexcept { return ~std::uint64_t{0}; }
};

TEST_P(IndexEdges, TextIndexProbesWrapRoundTheLastSlot) {
  const std::size_t n = GetParam();
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < n; ++i) keys.push_back(Id("key-", i));
  TextIndex<std::size_t, LastSlotHash> index;
  for (std::size_t i = 0; i < n; ++i) {
    index.Reserve(i + 1);
    index.Insert(keys[i], i);
  }
  ASSERT_EQ(index.size(), n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t* found = index.Find(keys[i]);
    ASSERT_NE(found, nullptr) << keys[i];
    EXPECT_EQ(*found, i);
  }
  // An absent key walks the whole run to the free slot after it.
  EXPECT_EQ(index.Find("absent"), nullptr);
}

// Texts of every length through three words and a tail, each in a block of
// exactly its size, so that a read past its last byte is reported: the
// hash takes whole words first, then the tail byte by byte. The same bytes
// in a string, whose terminator follows them, hash alike.
TEST(IndexEdgesOfTexts, SipHashReadsEachTextToItsLastByteOnly) {
  constexpr std::uint64_t k0 = 0x0706050403020100ull;
  constexpr std::uint64_t k1 = 0x0f0e0d0c0b0a0908ull;
  std::set<std::uint64_t> hashes;
  for (std::size_t n = 0; n <= 25; ++n) {
    std::unique_ptr<char[]> exact(new char[n]);
    for (std::size_t i = 0; i < n; ++i) exact[i] = static_cast<char>(i * 7 + 1);
    const std::uint64_t hash = SipHash<1, 3>(k0, k1, std::string_view(exact.get(), n));
    EXPECT_EQ(hash, (SipHash<1, 3>(k0, k1, std::string(exact.get(), n)))) << n << " bytes";
    hashes.insert(hash);
  }
  EXPECT_EQ(hashes.size(), 26u);
}

}  // namespace
}  // namespace Robustness
