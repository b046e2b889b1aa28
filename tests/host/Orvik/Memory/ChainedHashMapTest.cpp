#include "Orvik/Memory/ChainedHashMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "Standin/Memory.h"
#include "support/FailureCountdown.h"

namespace {

using Orvik::Memory::ChainedHashMap;
using Orvik::Memory::SMString;
using Standin::Source;

// The key is its own hash, so each case picks its buckets directly.
struct IdentityHasher {
  std::uint64_t operator()(std::uint64_t key) const noexcept { return key; }
};
struct SameNumber {
  bool operator()(std::uint64_t a, std::uint64_t b) const noexcept { return a == b; }
};

template <class Value>
using NumberMap = ChainedHashMap<std::uint64_t, Value, IdentityHasher, SameNumber>;

template <class Value>
std::vector<std::uint64_t> KeysInOrder(const NumberMap<Value>& map) {
  std::vector<std::uint64_t> keys;
  for (const auto& entry : map) keys.push_back(entry.key);
  return keys;
}

std::size_t LiveHostBlocks() { return Standin::GetAllocationStats(Source::HostAllocator).live; }

struct OrderCase {
  const char* name;
  std::vector<std::uint64_t> inserted;
  std::vector<std::uint64_t> visited;
  std::size_t buckets;
};

const OrderCase kOrderCases[] = {
    {"EvenHashesBeforeOdd", {1, 2}, {2, 1}, 2},
    {"LaterKeyFirstInItsBucket", {1, 3}, {3, 1}, 2},
    // 5 and 9 share bucket 1 of 4; placing 9 before growing would put 5 first.
    {"ThirdKeyGrowsTheMapBeforeItIsPlaced", {5, 16, 9}, {16, 9, 5}, 4},
    // Growth walks the chain (5, 1) front to back, each entry to the front of
    // its new chain, so 1 and 5 swap places.
    {"GrowthReversesAChainThatStaysTogether", {1, 5, 2}, {1, 5, 2}, 4},
    // Two growths: 2 -> 4 at the third key, 4 -> 8 at the fifth.
    {"FifthKeyGrowsTheMapAgain", {0, 4, 8, 12, 1}, {0, 8, 1, 4, 12}, 8},
    {"ReinsertedKeyKeepsItsPlace", {2, 1, 2}, {2, 1}, 2},
    {"ReinsertedKeyDoesNotGrowTheMap", {1, 2, 1, 2}, {2, 1}, 2},
};

class ChainedHashMapOrder : public testing::TestWithParam<OrderCase> {};

TEST_P(ChainedHashMapOrder, VisitsBucketsInOrderAndChainsFromTheFront) {
  const OrderCase& c = GetParam();
  NumberMap<int> map;
  for (std::uint64_t key : c.inserted) map.Emplace(key, static_cast<int>(key));

  EXPECT_EQ(KeysInOrder(map), c.visited);
  EXPECT_EQ(map.size(), c.visited.size());
  EXPECT_EQ(map.BucketCount(), c.buckets);
  for (std::uint64_t key : c.visited) {
    const int* value = map.Find(key);
    ASSERT_NE(value, nullptr) << key;
    EXPECT_EQ(*value, static_cast<int>(key));
  }
}

INSTANTIATE_TEST_SUITE_P(Golden, ChainedHashMapOrder, testing::ValuesIn(kOrderCases),
                         [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(ChainedHashMap, NewMapHasTwoBucketsAndOwnsNoMemory) {
  const std::size_t before = LiveHostBlocks();
  NumberMap<int> map;
  EXPECT_EQ(map.BucketCount(), 2u);
  EXPECT_TRUE(map.empty());
  EXPECT_TRUE(map.begin() == map.end());
  EXPECT_EQ(map.Find(std::uint64_t{0}), nullptr);
  EXPECT_EQ(LiveHostBlocks(), before);
}

TEST(ChainedHashMap, EmplacingAPresentKeyKeepsTheFirstValueAndAllocatesNothing) {
  NumberMap<int> map;
  const auto [first, inserted] = map.Emplace(std::uint64_t{3}, 10);
  ASSERT_TRUE(inserted);
  const std::size_t allocations = Standin::GetAllocationStats(Source::HostAllocator).allocations;

  const auto [again, insertedAgain] = map.Emplace(std::uint64_t{3}, 20);

  EXPECT_FALSE(insertedAgain);
  EXPECT_EQ(again, first);
  EXPECT_EQ(*again, 10);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(Standin::GetAllocationStats(Source::HostAllocator).allocations, allocations);
}

// Host blocks a map holds: one per entry, the first also holding the first
// bucket array, plus the array of a grown map. The orders put the entry with
// the first array at the front, in the middle and at the end of the walk that
// frees the map, so a block freed before the array is last read shows under
// the address sanitizer.
struct BlockCase {
  const char* name;
  std::vector<std::uint64_t> inserted;
  std::size_t blocks;
};

const BlockCase kBlockCases[] = {
    {"OneEntryIsOneBlock", {1}, 1},
    {"FirstEntryFrontOfTheLastBucket", {3, 2}, 2},
    {"FirstEntryBehindALaterOneInItsChain", {1, 3}, 2},
    {"FirstEntryFirstOfTwoBuckets", {2, 1}, 2},
    // The grown array is a block of its own; the first stays in its entry's.
    {"GrownMap", {1, 2, 3}, 4},
    // Growing again frees the 4-bucket array.
    {"TwiceGrownMap", {0, 4, 8, 12, 1}, 6},
};

class ChainedHashMapBlocks : public testing::TestWithParam<BlockCase> {};

TEST_P(ChainedHashMapBlocks, EntriesAndBucketsLiveInTheHostAllocatorUntilTheMapGoes) {
  const BlockCase& c = GetParam();
  const std::size_t before = LiveHostBlocks();
  {
    NumberMap<SMString> map;
    for (std::uint64_t key : c.inserted) map.Emplace(key, SMString(32, 'v'));
    // Entries, their long values and the arrays.
    EXPECT_EQ(LiveHostBlocks(), before + c.blocks + c.inserted.size());
    for (std::uint64_t key : c.inserted) EXPECT_EQ(*map.Find(key), SMString(32, 'v')) << key;
  }
  EXPECT_EQ(LiveHostBlocks(), before);
}

TEST_P(ChainedHashMapBlocks, MovedMapFreesEverythingOnce) {
  const BlockCase& c = GetParam();
  const std::size_t before = LiveHostBlocks();
  {
    NumberMap<int> source;
    for (std::uint64_t key : c.inserted) source.Emplace(key, static_cast<int>(key));
    const std::vector<std::uint64_t> keys = KeysInOrder(source);
    NumberMap<int> target;
    target = std::move(source);
    EXPECT_EQ(KeysInOrder(target), keys);
    EXPECT_TRUE(source.empty());
    EXPECT_EQ(LiveHostBlocks(), before + c.blocks);
    // The moved-from map starts again from nothing.
    source.Emplace(std::uint64_t{7}, 7);
    EXPECT_EQ(source.BucketCount(), 2u);
    EXPECT_EQ(LiveHostBlocks(), before + c.blocks + 1);
  }
  EXPECT_EQ(LiveHostBlocks(), before);
}

INSTANTIATE_TEST_SUITE_P(Layout, ChainedHashMapBlocks, testing::ValuesIn(kBlockCases),
                         [](const testing::TestParamInfo<BlockCase>& info) { return info.param.name; });

TEST(ChainedHashMap, MoveLeavesTheSourceEmpty) {
  NumberMap<int> source;
  for (std::uint64_t key : {5, 16, 9}) source.Emplace(key, 0);
  NumberMap<int> target(std::move(source));
  EXPECT_EQ(KeysInOrder(target), (std::vector<std::uint64_t>{16, 9, 5}));
  EXPECT_TRUE(source.empty());
  EXPECT_TRUE(source.begin() == source.end());
}

// Fails each host allocation of one Emplace in turn: the entry (for the
// first key, with the first bucket array), the value (a host string too long
// for in-place storage) and, where one is due, the grown bucket array.
struct FailureCase {
  const char* name;
  std::vector<std::uint64_t> present;
  std::uint64_t key;
  std::size_t failurePoints;
};

const FailureCase kFailureCases[] = {
    {"FirstKeyAllocatesTheBucketsWithItsEntry", {}, 1, 2},
    {"KeyBelowTheThreshold", {1}, 3, 2},
    {"KeyAtTheThresholdGrowsTheBuckets", {1, 2}, 3, 3},
};

class ChainedHashMapFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(ChainedHashMapFailure, FailedEmplaceLeavesTheMapAsItWas) {
  const FailureCase& c = GetParam();
  const SMString value(64, 'v');
  const std::size_t before = LiveHostBlocks();
  {
    NumberMap<SMString> map;
    for (std::uint64_t key : c.present) map.Emplace(key, value);
    const std::vector<std::uint64_t> keys = KeysInOrder(map);
    const std::size_t buckets = map.BucketCount();
    const std::size_t live = LiveHostBlocks();

    TestSupport::FailureCountdown countdown = TestSupport::FailureCountdown::OfAllocations(Source::HostAllocator);
    while (countdown.Next()) {
      if (!countdown.Run<std::bad_alloc>([&] { map.Emplace(c.key, value); })) break;
      SCOPED_TRACE(testing::Message() << "failure at " << countdown.Turn());
      EXPECT_EQ(KeysInOrder(map), keys);
      EXPECT_EQ(map.BucketCount(), buckets);
      EXPECT_EQ(map.Find(c.key), nullptr);
      EXPECT_EQ(LiveHostBlocks(), live);
    }

    EXPECT_EQ(countdown.Failures(), c.failurePoints);
    ASSERT_NE(map.Find(c.key), nullptr);
    EXPECT_EQ(*map.Find(c.key), value);
  }
  EXPECT_EQ(LiveHostBlocks(), before);
}

INSTANTIATE_TEST_SUITE_P(Countdown, ChainedHashMapFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
