// Counters and failure injection of the three memory sources.

#include "Standin/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <set>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Memory/SharedPtr.h"

namespace {

using Standin::AllocationStats;
using Standin::GetAllocationStats;
using Standin::Source;

// Keeps the optimiser from pairing up and removing an allocation.
void Escape(void* pointer) { asm volatile("" : : "g"(pointer) : "memory"); }

struct SourceCase {
  const char* name;
  Source source;
  void* (*allocate)(std::size_t);
  void (*free)(void*);
};

const SourceCase kSources[] = {
    {"HostAllocator", Source::HostAllocator, &Orvik::Memory::CppMemory::allocate, &Orvik::Memory::CppMemory::free},
    {"ControlBlocks", Source::ControlBlocks, &Orvik::Memory::SharedPtrCountedBase::allocate,
     &Orvik::Memory::SharedPtrCountedBase::free},
    {"GlobalHeap", Source::GlobalHeap, [](std::size_t size) { return ::operator new(size); },
     [](void* block) { ::operator delete(block); }},
};

class MemorySource : public testing::TestWithParam<SourceCase> {
 protected:
  void TearDown() override { Standin::FailAllocationAt(GetParam().source, 0); }
};

INSTANTIATE_TEST_SUITE_P(Sources, MemorySource, testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MemorySource, CountsBlocksAndBytesUntilFreed) {
  const SourceCase& c = GetParam();
  const AllocationStats before = GetAllocationStats(c.source);
  void* small = c.allocate(100);
  void* empty = c.allocate(0);
  Escape(small);
  Escape(empty);
  const AllocationStats during = GetAllocationStats(c.source);
  EXPECT_EQ(during.allocations, before.allocations + 2);
  EXPECT_EQ(during.live, before.live + 2);
  EXPECT_EQ(during.liveBytes, before.liveBytes + 100);
  EXPECT_GE(during.peakBytes, during.liveBytes);
  EXPECT_NE(small, empty);

  c.free(small);
  c.free(empty);
  const AllocationStats after = GetAllocationStats(c.source);
  EXPECT_EQ(after.allocations, during.allocations);
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
}

TEST_P(MemorySource, BlocksAreAlignedAndUsable) {
  const SourceCase& c = GetParam();
  for (std::size_t size : {1, 7, 16, 33, 4096}) {
    auto* block = static_cast<unsigned char*>(c.allocate(size));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << size;
    for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i);
    c.free(block);
  }
}

TEST_P(MemorySource, PeakFollowsLiveBytesAndResets) {
  const SourceCase& c = GetParam();
  Standin::ResetPeak(c.source);
  const AllocationStats start = GetAllocationStats(c.source);
  EXPECT_EQ(start.peakBytes, start.liveBytes);

  void* big = c.allocate(5000);
  Escape(big);
  c.free(big);
  EXPECT_GE(GetAllocationStats(c.source).peakBytes, start.liveBytes + 5000);

  Standin::ResetPeak(c.source);
  const AllocationStats reset = GetAllocationStats(c.source);
  EXPECT_EQ(reset.peakBytes, reset.liveBytes);
}

TEST_P(MemorySource, InjectedFailureHitsTheNthAllocationOnce) {
  const SourceCase& c = GetParam();
  Standin::FailAllocationAt(c.source, 3);
  void* first = c.allocate(8);
  void* second = c.allocate(8);
  Escape(first);
  Escape(second);
  const AllocationStats beforeFailure = GetAllocationStats(c.source);
  EXPECT_THROW(Escape(c.allocate(8)), std::bad_alloc);
  const AllocationStats afterFailure = GetAllocationStats(c.source);
  EXPECT_EQ(afterFailure.allocations, beforeFailure.allocations);
  EXPECT_EQ(afterFailure.live, beforeFailure.live);

  void* fourth = c.allocate(8);  // the failure is spent
  Escape(fourth);
  c.free(first);
  c.free(second);
  c.free(fourth);
}

TEST_P(MemorySource, ZeroCancelsAnArmedFailure) {
  const SourceCase& c = GetParam();
  Standin::FailAllocationAt(c.source, 1);
  Standin::FailAllocationAt(c.source, 0);
  void* block = nullptr;
  EXPECT_NO_THROW(block = c.allocate(8));
  c.free(block);
}

TEST_P(MemorySource, CountsExactlyUnderConcurrentUse) {
  const SourceCase& c = GetParam();
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  const AllocationStats before = GetAllocationStats(c.source);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&c] {
        for (int i = 0; i < kRounds; ++i) {
          void* block = c.allocate(24);
          Escape(block);
          c.free(block);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  const AllocationStats after = GetAllocationStats(c.source);
  // The threads themselves allocate from the global heap; the host sources
  // see only the loop.
  if (c.source != Source::GlobalHeap) {
    EXPECT_EQ(after.allocations, before.allocations + kThreads * kRounds);
  } else {
    EXPECT_GE(after.allocations, before.allocations + kThreads * kRounds);
  }
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
}

// The two host sources share the pooled blocks; the cases below hold for
// both, pooled or not, except where they look at reuse.
class HostBlocks : public testing::TestWithParam<SourceCase> {};

INSTANTIATE_TEST_SUITE_P(Sources, HostBlocks, testing::Values(kSources[0], kSources[1]),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes on both sides of each way a block is served (carved up to 1 KiB
// with its header, malloc up to 1 MiB, kept beyond), all live at once.
TEST_P(HostBlocks, BlocksOfEverySizeAreDistinctAndKeepTheirContent) {
  const SourceCase& c = GetParam();
  const std::size_t sizes[] = {0,    1,    15,   16,   17,    100,     1000,     1008,      1009,
                               1024, 4096, 65000, 70000, 1048560, 1048576, 3u << 20, 1, 48};
  std::vector<unsigned char*> blocks;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    auto* block = static_cast<unsigned char*>(c.allocate(sizes[i]));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << sizes[i];
    std::memset(block, static_cast<int>(i + 1), sizes[i]);
    blocks.push_back(block);
  }
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    for (std::size_t j = 0; j < sizes[i]; ++j) {
      if (blocks[i][j] != static_cast<unsigned char>(i + 1)) {
        ADD_FAILURE() << "block of " << sizes[i] << " bytes overwritten at " << j;
        break;
      }
    }
  }
  for (unsigned char* block : blocks) c.free(block);
}

// Blocks made on one thread and freed on another, after the first has
// ended, as when a host keeps what a call made.
TEST_P(HostBlocks, BlocksFreedOnAnotherThreadAfterTheirsEnded) {
  const SourceCase& c = GetParam();
  const AllocationStats before = GetAllocationStats(c.source);
  std::vector<void*> blocks(5000);
  std::thread maker([&] {
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      blocks[i] = c.allocate(8 + i % 200);
      std::memset(blocks[i], 0x5a, 8);
    }
  });
  maker.join();
  EXPECT_EQ(GetAllocationStats(c.source).live, before.live + blocks.size());
  std::thread freer([&] {
    for (void* block : blocks) c.free(block);
  });
  freer.join();
  const AllocationStats after = GetAllocationStats(c.source);
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
}

// 64 KiB areas touched by a round of blocks.
std::set<std::uintptr_t> Areas(const std::vector<void*>& blocks) {
  std::set<std::uintptr_t> areas;
  for (void* block : blocks) areas.insert(reinterpret_cast<std::uintptr_t>(block) >> 16);
  return areas;
}

// Rounds of a call's pattern, many blocks made and then all released: the
// memory of one round serves the next, so the pool does not grow with the
// number of rounds.
TEST_P(HostBlocks, FreedMemoryServesLaterRounds) {
  if (!Standin::HostBlocksArePooled()) GTEST_SKIP() << "blocks come from malloc in this build";
  const SourceCase& c = GetParam();
  constexpr int kRounds = 10;
  std::set<std::uintptr_t> firstRound;
  std::set<std::uintptr_t> allRounds;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<void*> blocks;
    for (int i = 0; i < 20000; ++i) blocks.push_back(c.allocate(24 + (i % 5) * 16));
    const std::set<std::uintptr_t> areas = Areas(blocks);
    if (round == 0) firstRound = areas;
    allRounds.insert(areas.begin(), areas.end());
    for (void* block : blocks) c.free(block);
  }
  EXPECT_LE(allRounds.size(), firstRound.size() + 2);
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

TEST(CountingHeap, IsInstalledInThisProcess) { EXPECT_TRUE(Standin::IsGlobalHeapCounted()); }

TEST(CountingHeap, CountsEveryFormOfNewAndDelete) {
  struct alignas(64) Wide {
    char bytes[64];
  };
  const AllocationStats before = GetAllocationStats(Source::GlobalHeap);

  int* plain = new int(1);
  int* array = new int[10];
  int* quiet = new (std::nothrow) int(2);
  Wide* wide = new Wide;
  Wide* wideArray = new Wide[3];
  void* aligned = ::operator new(10, std::align_val_t{4096});
  for (void* p : {static_cast<void*>(plain), static_cast<void*>(array), static_cast<void*>(quiet),
                  static_cast<void*>(wide), static_cast<void*>(wideArray), aligned}) {
    Escape(p);
  }
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wideArray) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 4096, 0u);
  EXPECT_EQ(GetAllocationStats(Source::GlobalHeap).live, before.live + 6);

  delete plain;
  delete[] array;
  ::operator delete(quiet, std::nothrow);
  delete wide;
  delete[] wideArray;
  ::operator delete(aligned, std::align_val_t{4096});
  const AllocationStats after = GetAllocationStats(Source::GlobalHeap);
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
}

TEST(CountingHeap, NothrowFormsReturnNullOnInjectedFailure) {
  Standin::FailAllocationAt(Source::GlobalHeap, 1);
  void* block = ::operator new(16, std::nothrow);
  EXPECT_EQ(block, nullptr);
  Standin::FailAllocationAt(Source::GlobalHeap, 1);
  void* aligned = ::operator new[](16, std::align_val_t{128}, std::nothrow);
  EXPECT_EQ(aligned, nullptr);
  Standin::FailAllocationAt(Source::GlobalHeap, 1);
  EXPECT_THROW(Escape(::operator new(16, std::align_val_t{128})), std::bad_alloc);
}

TEST(CountingHeap, StandardContainersSeeTheFailure) {
  std::vector<int> values{1, 2, 3};
  Standin::FailAllocationAt(Source::GlobalHeap, 1);
  EXPECT_THROW(values.reserve(1000), std::bad_alloc);
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

}  // namespace
