// Counters and failure injection of the three memory sources.

#include "Standin/Memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Memory/SharedPtr.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the sanitizer with the macro tested above, Clang through __has_feature. The latter
// is tested in a nested #if because a preprocessor that lacks it could not parse the call in the
// same condition.
#define MEMORY_TEST_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MEMORY_TEST_ADDRESS_SANITIZER 1
#endif
#endif

namespace {

using Standin::AllocationStats;
using Standin::GetAllocationStats;
using Standin::Source;

// Keeps the optimiser from pairing up and removing an allocation.
void Escape(void* pointer) { asm volatile("" : : "g"(pointer) : "memory"); }

// Lets one test body run against any memory source. A block must go back through the free function
// of the same case, and the source names the counters that both functions move.
struct SourceCase {
  const char* name;
  Source source;
  void* (*allocate)(std::size_t);
  void (*free)(void*);
};

// The lambdas capture nothing, so they convert to plain function pointers. The order matters:
// HostBlocks below picks its two sources by the positions 0 and 1.
const SourceCase kSources[] = {
    {"HostAllocator", Source::HostAllocator, &Orvik::Memory::CppMemory::allocate, &Orvik::Memory::CppMemory::free},
    {"ControlBlocks", Source::ControlBlocks, &Orvik::Memory::SharedPtrCountedBase::allocate,
     &Orvik::Memory::SharedPtrCountedBase::free},
    {"GlobalHeap", Source::GlobalHeap, [](std::size_t size) { return ::operator new(size); },
     [](void* block) { ::operator delete(block); }},
};

class MemorySource : public testing::TestWithParam<SourceCase> {
 protected:
  // Disarms the source even when a test stops early, so a failure still waiting cannot strike an
  // allocation in a later test.
  void TearDown() override { Standin::FailAllocationAt(GetParam().source, 0); }
};

// The case name becomes part of the test name, so it has to be unique and may contain only
// characters that are valid there.
INSTANTIATE_TEST_SUITE_P(Sources, MemorySource, testing::ValuesIn(kSources),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(MemorySource, CountsBlocksAndBytesUntilFreed) {
  const SourceCase& c = GetParam();
  const AllocationStats before = GetAllocationStats(c.source);
  void* small = c.allocate(100);
  // A request for zero bytes is still a block: it adds one to the live count and nothing to the
  // bytes, has its own address and has to be freed.
  void* empty = c.allocate(0);
  Escape(small);
  Escape(empty);
  // The counters are copied before any expectation runs, so whatever the checks themselves may
  // take from the global heap does not enter the comparison.
  const AllocationStats during = GetAllocationStats(c.source);
  EXPECT_EQ(during.allocations, before.allocations + 2);
  EXPECT_EQ(during.live, before.live + 2);
  // Only the requested 100 bytes count, without any header or rounding that the allocator adds.
  EXPECT_EQ(during.liveBytes, before.liveBytes + 100);
  EXPECT_GE(during.peakBytes, during.liveBytes);
  EXPECT_NE(small, empty);

  c.free(small);
  c.free(empty);
  const AllocationStats after = GetAllocationStats(c.source);
  // The number of allocations is a running total which freeing does not lower, unlike the live
  // count and the live bytes.
  EXPECT_EQ(after.allocations, during.allocations);
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
}

TEST_P(MemorySource, BlocksAreAlignedAndUsable) {
  const SourceCase& c = GetParam();
  // Sizes such as 7 and 33 are no multiple of the alignment, so the blocks that follow them show
  // whether it is kept anyway.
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
  // The block is already freed, so only the peak still knows of it. It must have reached at least
  // the starting live bytes plus 5000.
  EXPECT_GE(GetAllocationStats(c.source).peakBytes, start.liveBytes + 5000);

  // Resetting lowers the peak to what is live now, not to zero, so the peak never falls below the
  // live bytes.
  Standin::ResetPeak(c.source);
  const AllocationStats reset = GetAllocationStats(c.source);
  EXPECT_EQ(reset.peakBytes, reset.liveBytes);
}

TEST_P(MemorySource, InjectedFailureHitsTheNthAllocationOnce) {
  const SourceCase& c = GetParam();
  // The count starts at this call: 3 lets two allocations through and fails the third. On the
  // global heap, any other allocation made in between would use up a step, so nothing but the
  // allocations under test happens until then.
  Standin::FailAllocationAt(c.source, 3);
  void* first = c.allocate(8);
  void* second = c.allocate(8);
  Escape(first);
  Escape(second);
  const AllocationStats beforeFailure = GetAllocationStats(c.source);
  EXPECT_THROW(Escape(c.allocate(8)), std::bad_alloc);
  const AllocationStats afterFailure = GetAllocationStats(c.source);
  // A refused request leaves no trace in the counters: it counts neither as an allocation nor as a
  // live block.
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
  // Without this call the allocation below would be the first after arming and would throw.
  Standin::FailAllocationAt(c.source, 0);
  // Declared outside the macro, because the statement given to EXPECT_NO_THROW runs in a block of
  // its own and the pointer is needed afterwards.
  void* block = nullptr;
  EXPECT_NO_THROW(block = c.allocate(8));
  c.free(block);
}

TEST_P(MemorySource, CountsExactlyUnderConcurrentUse) {
  const SourceCase& c = GetParam();
  constexpr int kThreads = 4;
  constexpr int kRounds = 2000;
  // Four threads with 2000 rounds each make 8000 allocations, and a counter that is not updated
  // atomically would be likely to lose some of them.
  const AllocationStats before = GetAllocationStats(c.source);
  {
    // The inner scope destroys the vector before the final counters are read. Its storage comes
    // from the global heap and would otherwise still count as live there.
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
  // Live blocks and bytes must match exactly for all sources, since everything allocated in the
  // loop and for the threads has been released by now.
  EXPECT_EQ(after.live, before.live);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
}

// Each thread counts its own blocks: what a thread that has ended made and
// did not free is still live, and its rise still counts towards the peak.
TEST_P(MemorySource, ThreadsThatEndedStillCount) {
  const SourceCase& c = GetParam();
  Standin::ResetPeak(c.source);
  const AllocationStats before = GetAllocationStats(c.source);
  void* kept = nullptr;
  std::thread maker([&] {
    void* passing = c.allocate(7000);
    Escape(passing);
    c.free(passing);
    kept = c.allocate(1000);
  });
  maker.join();
  const AllocationStats during = GetAllocationStats(c.source);
  EXPECT_EQ(during.liveBytes, before.liveBytes + 1000);
  EXPECT_GE(during.peakBytes, before.liveBytes + 7000);
  c.free(kept);
  const AllocationStats after = GetAllocationStats(c.source);
  EXPECT_EQ(after.liveBytes, before.liveBytes);
  EXPECT_GE(after.peakBytes, before.liveBytes + 7000);
  Standin::ResetPeak(c.source);
  EXPECT_EQ(GetAllocationStats(c.source).peakBytes, after.liveBytes);
}

// The two host sources take their blocks from the same allocator; the
// cases below hold for both, whichever it is (tests/standin/BlockReuseTest
// looks at reuse).
class HostBlocks : public testing::TestWithParam<SourceCase> {};

INSTANTIATE_TEST_SUITE_P(Sources, HostBlocks, testing::Values(kSources[0], kSources[1]),
                         [](const auto& info) { return std::string(info.param.name); });

// Sizes from nothing to several MiB, small, medium and large blocks being
// served in different ways by a pooling allocator, all live at once.
TEST_P(HostBlocks, BlocksOfEverySizeAreDistinctAndKeepTheirContent) {
  const SourceCase& c = GetParam();
  // All 18 blocks stay live until the end. Neighbouring sizes such as 15, 16 and 17 catch a block
  // that is rounded to less than was asked for, because its tail would run into other memory.
  const std::size_t sizes[] = {0,    1,    15,   16,   17,    100,     1000,     1008,      1009,
                               1024, 4096, 65000, 70000, 1048560, 1048576, 3u << 20, 1, 48};
  std::vector<unsigned char*> blocks;
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    auto* block = static_cast<unsigned char*>(c.allocate(sizes[i]));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << sizes[i];
    // Each block is filled with its own number, from 1 to 18, which fits in a byte. For the size 0
    // nothing is written.
    std::memset(block, static_cast<int>(i + 1), sizes[i]);
    blocks.push_back(block);
  }
  // The contents are checked only after every block has been filled, so a later block that
  // overlaps an earlier one shows up as a wrong number.
  for (std::size_t i = 0; i < std::size(sizes); ++i) {
    for (std::size_t j = 0; j < sizes[i]; ++j) {
      if (blocks[i][j] != static_cast<unsigned char>(i + 1)) {
        ADD_FAILURE() << "block of " << sizes[i] << " bytes overwritten at " << j;
        // One report per block is enough; an overwritten block of several MiB would otherwise
        // produce a failure for each byte.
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
      // The sizes run from 8 to 207 bytes and repeat every 200 blocks. The smallest is 8, so the
      // memset of 8 bytes below stays inside every block.
      blocks[i] = c.allocate(8 + i % 200);
      std::memset(blocks[i], 0x5a, 8);
    }
  });
  // Joining ends the maker before anything is freed, and makes the pointers it stored visible to
  // this thread and to the one started next.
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

#ifdef MEMORY_TEST_ADDRESS_SANITIZER
// The size header in front of a block is no part of it: a read just before
// the block is reported as surely as one just past it.
TEST_P(HostBlocks, AReadJustOutsideABlockIsReported) {
  const SourceCase& c = GetParam();
  // Volatile keeps the compiler from dropping the reads below, whose results are not used.
  auto* block = static_cast<volatile unsigned char*>(c.allocate(32));
  // Each death test does its read in a child process, so this process survives both and can still
  // free the block. The messages differ because the header in front belongs to the allocation and
  // is marked off by hand, while the byte behind lies outside it.
  EXPECT_DEATH(static_cast<void>(block[-1]), "use-after-poison");
  EXPECT_DEATH(static_cast<void>(block[32]), "heap-buffer-overflow");
  c.free(const_cast<unsigned char*>(block));
}
#endif

// The global heap expectations in this file hold only when the counting operators have replaced
// the standard ones, so this tells a missing replacement apart from a wrong count.
TEST(CountingHeap, IsInstalledInThisProcess) { EXPECT_TRUE(Standin::IsGlobalHeapCounted()); }

TEST(CountingHeap, CountsEveryFormOfNewAndDelete) {
  // An alignment of 64 is above what plain operator new usually guarantees, so new and delete for
  // this type go through the overloads that take an alignment.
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
  // Letting every pointer escape keeps the compiler from removing a new together with its delete,
  // which the language permits and which would make the counts too low.
  for (void* p : {static_cast<void*>(plain), static_cast<void*>(array), static_cast<void*>(quiet),
                  static_cast<void*>(wide), static_cast<void*>(wideArray), aligned}) {
    Escape(p);
  }
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wideArray) % 64, 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 4096, 0u);
  // Six expressions, six blocks: an array counts once, however many elements it has.
  EXPECT_EQ(GetAllocationStats(Source::GlobalHeap).live, before.live + 6);

  // Each block is released by the form that matches its creation, since mixing the plain, array
  // and aligned forms is undefined behaviour.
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
  // An injected failure is used up by one allocation, so it has to be armed again before each
  // form.
  Standin::FailAllocationAt(Source::GlobalHeap, 1);
  void* aligned = ::operator new[](16, std::align_val_t{128}, std::nothrow);
  EXPECT_EQ(aligned, nullptr);
  Standin::FailAllocationAt(Source::GlobalHeap, 1);
  // The aligned form without nothrow has to report the same failure by an exception instead of a
  // null pointer.
  EXPECT_THROW(Escape(::operator new(16, std::align_val_t{128})), std::bad_alloc);
}

TEST(CountingHeap, StandardContainersSeeTheFailure) {
  // Filled before the failure is armed, so that the vector's first allocation succeeds and the one
  // made by reserve is the one that fails.
  std::vector<int> values{1, 2, 3};
  Standin::FailAllocationAt(Source::GlobalHeap, 1);
  EXPECT_THROW(values.reserve(1000), std::bad_alloc);
  // A failed reserve leaves the vector as it was. The vector built here for the comparison can
  // allocate, as the failure has already been spent.
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
}

}  // namespace
