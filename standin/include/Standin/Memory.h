#pragma once

// Observation and failure injection of the stand-in's memory sources.
// Counters are process-wide: each thread counts its own blocks, and a read
// folds every thread's counts together.

#include <cstddef>

#include "Orvik/Platform.h"

namespace Standin {

enum class Source {
  HostAllocator,  // CppMemory / SMAlloc
  ControlBlocks,  // SharedPtrCountedBase::allocate
  GlobalHeap,     // global operator new, counted only where the counting heap is linked in
};

struct AllocationStats {
  std::size_t allocations = 0;  // since the process started
  std::size_t live = 0;         // blocks not yet freed
  std::size_t liveBytes = 0;
  // Highest liveBytes since the last ResetPeak: exact while one thread at a
  // time allocates from the source, at most the sum of each thread's own
  // highest rise otherwise.
  std::size_t peakBytes = 0;
};

ORVIK_HOST_API AllocationStats GetAllocationStats(Source source);
ORVIK_HOST_API void ResetPeak(Source source);

// The n-th allocation from now of source (n >= 1) throws std::bad_alloc,
// once; 0 cancels. The allocations before it succeed.
ORVIK_HOST_API void FailAllocationAt(Source source, std::size_t n);

// Resident memory of this process in bytes (from /proc/self/statm), to set
// against the live bytes above; 0 when it cannot be read.
ORVIK_HOST_API std::size_t GetResidentBytes();

// True when the global heap of this process is the counting one.
ORVIK_HOST_API bool IsGlobalHeapCounted();

// True when the host allocator and the control-block storage pool their
// blocks: from mimalloc, which reuses a freed block at once, with large ones
// (1 MiB and more) kept for reuse in front of it. False in sanitizer builds
// (and with -DSTANDIN_MALLOC_BLOCKS=ON), where every block comes from malloc.
ORVIK_HOST_API bool HostBlocksArePooled();

}  // namespace Standin
