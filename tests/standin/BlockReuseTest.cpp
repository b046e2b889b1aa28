// The host allocator reuses what is freed: rounds of a call's pattern, many
// blocks made and then released, spread over no more memory as the rounds
// go on, also when each round leaves some of its blocks live, as a host
// keeps some results; a freed large block serves the next request it fits.
// Builds whose blocks come from malloc (the sanitizers') report the cases
// skipped.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Memory/SharedPtr.h"
#include "Accounting.h"
#include "Standin/Memory.h"

namespace {

using Standin::AllocationStats;
using Standin::GetAllocationStats;
using Standin::Source;

struct ReuseCase {
  const char* name;
  void* (*allocate)(std::size_t);
  void (*free)(void*);
  std::size_t keepEvery;  // 0: every block is released
};

const ReuseCase kCases[] = {
    {"HostAllocatorAllReleased", &Orvik::Memory::CppMemory::allocate, &Orvik::Memory::CppMemory::free, 0},
    {"HostAllocatorOneInAHundredKept", &Orvik::Memory::CppMemory::allocate, &Orvik::Memory::CppMemory::free, 100},
    {"ControlBlocksOneInAHundredKept", &Orvik::Memory::SharedPtrCountedBase::allocate,
     &Orvik::Memory::SharedPtrCountedBase::free, 100},
};

class BlockReuse : public testing::TestWithParam<ReuseCase> {};

INSTANTIATE_TEST_SUITE_P(Rounds, BlockReuse, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr std::size_t kAreaShift = 16;

// A pool that reused an area only once all of its blocks were freed would
// take new areas in every round in which one block stays: ten rounds, ten
// times the first round's areas.
TEST_P(BlockReuse, FreedMemoryServesLaterRounds) {
  if (!Standin::HostBlocksArePooled()) GTEST_SKIP() << "blocks come from malloc in this build";
  const ReuseCase& c = GetParam();
  constexpr int kRounds = 10;
  constexpr int kBlocks = 20000;
  std::vector<void*> kept;
  std::size_t keptBytes = 0;
  std::set<std::uintptr_t> firstRound;
  std::set<std::uintptr_t> allRounds;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<void*> released;
    std::set<std::uintptr_t> areas;
    for (int i = 0; i < kBlocks; ++i) {
      const std::size_t size = 24 + static_cast<std::size_t>(i % 5) * 16;
      void* block = c.allocate(size);
      areas.insert(reinterpret_cast<std::uintptr_t>(block) >> kAreaShift);
      if (c.keepEvery != 0 && i % c.keepEvery == 0) {
        kept.push_back(block);
        keptBytes += size;
      } else {
        released.push_back(block);
      }
    }
    if (round == 0) firstRound = areas;
    allRounds.insert(areas.begin(), areas.end());
    for (void* block : released) c.free(block);
  }
  // What is kept may need areas of its own, twice over for the blocks'
  // spread; nothing else may grow.
  const std::size_t keptAreas = 2 * (keptBytes >> kAreaShift) + 2;
  EXPECT_LE(allRounds.size(), firstRound.size() + keptAreas)
      << "first round " << firstRound.size() << " areas, kept blocks " << kept.size();
  for (void* block : kept) c.free(block);
}

struct KeptCase {
  const char* name;
  std::size_t freed;
  std::size_t asked;
  bool reused;
};

// Sizes larger than any block the cases before leave kept, so that the
// first block of each case is the one it frees.
const KeptCase kKeptCases[] = {
    {"SameSize", 8u << 20, 8u << 20, true},
    {"SmallerWithinHalf", 8u << 20, (4u << 20) + 1, true},
    {"LargerRequest", 8u << 20, (8u << 20) + 1, false},
    {"LessThanHalfOfTheBlock", 40u << 20, (20u << 20) - 64, false},
};

class KeptLargeBlocks : public testing::TestWithParam<KeptCase> {};

INSTANTIATE_TEST_SUITE_P(Sizes, KeptLargeBlocks, testing::ValuesIn(kKeptCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(KeptLargeBlocks, AFreedLargeBlockServesARequestItFits) {
  if (!Standin::HostBlocksArePooled()) GTEST_SKIP() << "blocks come from malloc in this build";
  const KeptCase& c = GetParam();
  const AllocationStats before = GetAllocationStats(Source::HostAllocator);
  void* first = Orvik::Memory::CppMemory::allocate(c.freed);
  Orvik::Memory::CppMemory::free(first);
  auto* second = static_cast<unsigned char*>(Orvik::Memory::CppMemory::allocate(c.asked));
  EXPECT_EQ(second == first, c.reused);
  std::memset(second, 1, c.asked);
  EXPECT_EQ(GetAllocationStats(Source::HostAllocator).liveBytes, before.liveBytes + c.asked);
  Orvik::Memory::CppMemory::free(second);
  EXPECT_EQ(GetAllocationStats(Source::HostAllocator).liveBytes, before.liveBytes);
}

struct CrowdedCase {
  const char* name;
  std::size_t crowdSize;   // blocks freed first, of a size the later one does not fit
  std::size_t crowdCount;
  std::size_t size;        // the block freed last, then asked for again
};

// The slots taken by blocks of another size (all of them, or all the bytes
// kept) must not keep the block freed last from being kept: the call that
// freed it is the one likely to ask again.
const CrowdedCase kCrowdedCases[] = {
    {"EverySlotTaken", 2u << 20, 8, 16u << 20},
    {"KeptBytesTaken", 24u << 20, 5, 40u << 20},
};

class CrowdedKeptBlocks : public testing::TestWithParam<CrowdedCase> {};

INSTANTIATE_TEST_SUITE_P(Crowds, CrowdedKeptBlocks, testing::ValuesIn(kCrowdedCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(CrowdedKeptBlocks, TheBlockFreedLastIsKept) {
  if (!Standin::HostBlocksArePooled()) GTEST_SKIP() << "blocks come from malloc in this build";
  const CrowdedCase& c = GetParam();
  const AllocationStats before = GetAllocationStats(Source::HostAllocator);
  std::vector<void*> crowd;
  for (std::size_t i = 0; i < c.crowdCount; ++i) crowd.push_back(Orvik::Memory::CppMemory::allocate(c.crowdSize));
  for (void* block : crowd) Orvik::Memory::CppMemory::free(block);

  // A kept block comes back as it was left; a fresh mapping would be zeroed.
  auto* last = static_cast<unsigned char*>(Orvik::Memory::CppMemory::allocate(c.size));
  const std::size_t middle = c.size / 2;
  std::memset(last + middle, 0x5A, 64);
  Orvik::Memory::CppMemory::free(last);
  auto* again = static_cast<unsigned char*>(Orvik::Memory::CppMemory::allocate(c.size));
  EXPECT_EQ(again, last);
  EXPECT_EQ(again[middle], 0x5A);
  EXPECT_EQ(again[middle + 63], 0x5A);
  Orvik::Memory::CppMemory::free(again);
  EXPECT_EQ(GetAllocationStats(Source::HostAllocator).liveBytes, before.liveBytes);
}

// Gives eight blocks of 5 MiB to the kept ones, so that those kept before
// are dropped and none is left that a request of 1 to 2.5 MiB fits.
void KeepOnlyLargeBlocks() {
  std::vector<void*> blocks;
  for (int i = 0; i < 8; ++i) blocks.push_back(Orvik::Memory::CppMemory::allocate(5u << 20));
  for (void* block : blocks) Orvik::Memory::CppMemory::free(block);
}

// Room is made by dropping the blocks kept longest: of nine blocks of
// sizes none of the others fits (freed in turn, eight slots), the first
// goes, and its request is served by the next larger one, the second freed.
TEST(KeptLargeBlocksWhenFull, TheBlockKeptLongestIsDroppedFirst) {
  if (!Standin::HostBlocksArePooled()) GTEST_SKIP() << "blocks come from malloc in this build";
  KeepOnlyLargeBlocks();
  constexpr std::size_t kStep = 64u << 10;
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < 8; ++i) blocks.push_back(Orvik::Memory::CppMemory::allocate((2u << 20) + i * kStep));
  void* last = Orvik::Memory::CppMemory::allocate(3u << 19);  // 1.5 MiB: fits no request of the others
  for (void* block : blocks) Orvik::Memory::CppMemory::free(block);
  Orvik::Memory::CppMemory::free(last);

  void* first = Orvik::Memory::CppMemory::allocate(2u << 20);
  EXPECT_NE(first, blocks[0]) << "the block kept longest is still kept";
  EXPECT_EQ(first, blocks[1]);
  void* again = Orvik::Memory::CppMemory::allocate(3u << 19);
  EXPECT_EQ(again, last);
  Orvik::Memory::CppMemory::free(first);
  Orvik::Memory::CppMemory::free(again);
}

struct ThresholdCase {
  const char* name;
  std::ptrdiff_t fromThreshold;  // the block with its size header, against 1 MiB
  bool kept;
};
void PrintTo(const ThresholdCase& c, std::ostream* out) { *out << c.name; }

const ThresholdCase kThresholdCases[] = {
    {"OneByteBelow", -1, false},
    {"Exactly", 0, true},
    {"OneByteAbove", 1, true},
};

class KeptLargeBlockThreshold : public testing::TestWithParam<ThresholdCase> {};

INSTANTIATE_TEST_SUITE_P(Sizes, KeptLargeBlockThreshold, testing::ValuesIn(kThresholdCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Taking a block and giving it back must agree on which blocks are large:
// a block freed by one thread comes back to another only through the kept
// blocks (mimalloc hands a freed block to its own thread's heap alone),
// and comes back as it was left.
TEST_P(KeptLargeBlockThreshold, TakeAndGiveAgreeOnLargeBlocks) {
  if (!Standin::HostBlocksArePooled()) GTEST_SKIP() << "blocks come from malloc in this build";
  const ThresholdCase& c = GetParam();
  const std::size_t size = (std::size_t{1} << 20) - Standin::Detail::kHeaderSize + c.fromThreshold;
  KeepOnlyLargeBlocks();
  auto* block = static_cast<unsigned char*>(Orvik::Memory::CppMemory::allocate(size));
  std::memset(block + size - 64, 0x5A, 64);
  Orvik::Memory::CppMemory::free(block);

  unsigned char* other = nullptr;
  std::thread([&] { other = static_cast<unsigned char*>(Orvik::Memory::CppMemory::allocate(size)); }).join();
  EXPECT_EQ(other == block, c.kept);
  if (other == block) {
    EXPECT_EQ(other[size - 64], 0x5A);
    EXPECT_EQ(other[size - 1], 0x5A);
  }
  Orvik::Memory::CppMemory::free(other);
}

}  // namespace
