#include "Standin/Memory.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_ADDRESS_SANITIZER 1
#endif
#endif

#ifdef STANDIN_MIMALLOC
#include <mimalloc.h>
#endif
#ifdef STANDIN_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Memory/SharedPtr.h"
#include "system/Accounting.h"
#include "system/Immortal.h"

namespace Standin {
namespace {

// Live blocks are allocations less frees, so that each allocation and each
// free costs two atomic updates (and a new peak a third).
struct Counters {
  std::atomic<std::size_t> allocations{0};
  std::atomic<std::size_t> frees{0};
  std::atomic<std::size_t> liveBytes{0};
  std::atomic<std::size_t> peakBytes{0};
  // Allocations left until the injected failure; 0 when none is armed.
  std::atomic<std::size_t> failCountdown{0};
};

// Constant-initialised, so counting works before any constructor has run.
Counters counters[3];
std::atomic<bool> globalHeapCounted{false};

Counters& CountersOf(Source source) noexcept { return counters[static_cast<int>(source)]; }

// Where blocks come from. A host's own allocator pools them; the stand-in's
// is mimalloc: per-thread pages of one block size each, a freed block
// reused within its page at once, and pages given back to the system once
// empty, so that resident memory follows the bytes that are live. Large
// blocks are kept in front of it (below). Sanitizer builds (and
// -DSTANDIN_MALLOC_BLOCKS=ON) take every block from malloc at its exact
// size instead, so that the sanitizer sees each one: a pool would hide a
// read past a block inside its neighbour.
#ifdef STANDIN_MIMALLOC
void* Allocate(std::size_t total) noexcept { return mi_malloc(total); }
void Release(void* raw) noexcept { mi_free(raw); }

// Large blocks (the lists of a call) are kept when freed and handed out
// again to a request they fit without wasting more than half, instead of
// being mapped afresh, and faulted in page by page, on every call.
constexpr std::size_t kSmallestKept = std::size_t{1} << 20;
constexpr std::size_t kKeptBlocks = 8;
constexpr std::size_t kKeptBytes = std::size_t{128} << 20;

struct KeptBlocks {
  std::mutex mutex;
  void* raw[kKeptBlocks] = {};
  std::size_t capacity[kKeptBlocks] = {};
  std::uint64_t keptAt[kKeptBlocks] = {};  // when each was kept, on the count below
  std::uint64_t keeps = 0;
  std::size_t bytes = 0;
};
KeptBlocks& KeptLarge() { return Detail::Immortal<KeptBlocks>(); }

// A large block's capacity follows its size in the header.
void* TakeLarge(std::size_t total) {
  {
    KeptBlocks& kept = KeptLarge();
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::size_t best = kKeptBlocks;
    for (std::size_t i = 0; i < kKeptBlocks; ++i) {
      const std::size_t capacity = kept.capacity[i];
      if (kept.raw[i] == nullptr || capacity < total || capacity / 2 > total) continue;
      if (best == kKeptBlocks || capacity < kept.capacity[best]) best = i;
    }
    if (best != kKeptBlocks) {
      void* raw = kept.raw[best];
      kept.bytes -= kept.capacity[best];
      kept.raw[best] = nullptr;
      return raw;
    }
  }
  void* raw = Allocate(total);
  if (raw != nullptr) std::memcpy(static_cast<unsigned char*>(raw) + sizeof(std::size_t), &total, sizeof total);
  return raw;
}

// The block freed last is kept, making room by dropping the blocks kept
// longest: a call that needs it again is likely to come next, while blocks
// left by calls of other sizes would otherwise hold the slots for good.
void GiveLarge(void* raw) noexcept {
  std::size_t capacity;
  std::memcpy(&capacity, static_cast<unsigned char*>(raw) + sizeof(std::size_t), sizeof capacity);
  if (capacity > kKeptBytes) {
    Release(raw);
    return;
  }
  void* dropped[kKeptBlocks] = {};
  std::size_t droppedCount = 0;
  {
    KeptBlocks& kept = KeptLarge();
    std::lock_guard<std::mutex> lock(kept.mutex);
    std::size_t slot;
    for (;;) {
      slot = kKeptBlocks;
      std::size_t oldest = kKeptBlocks;
      for (std::size_t i = 0; i < kKeptBlocks; ++i) {
        if (kept.raw[i] == nullptr) {
          slot = i;
        } else if (oldest == kKeptBlocks || kept.keptAt[i] < kept.keptAt[oldest]) {
          oldest = i;
        }
      }
      if (slot != kKeptBlocks && kept.bytes + capacity <= kKeptBytes) break;
      dropped[droppedCount++] = kept.raw[oldest];
      kept.bytes -= kept.capacity[oldest];
      kept.raw[oldest] = nullptr;
    }
    kept.raw[slot] = raw;
    kept.capacity[slot] = capacity;
    kept.keptAt[slot] = ++kept.keeps;
    kept.bytes += capacity;
  }
  for (std::size_t i = 0; i < droppedCount; ++i) Release(dropped[i]);
}

void* Take(std::size_t total) { return total >= kSmallestKept ? TakeLarge(total) : Allocate(total); }
void Give(void* raw, std::size_t total) noexcept {
  if (total >= kSmallestKept) {
    GiveLarge(raw);
  } else {
    Release(raw);
  }
}
#else
void* Take(std::size_t total) { return std::malloc(total); }
void Give(void* raw, std::size_t) noexcept { std::free(raw); }
#endif

// The size header is no part of the block: under AddressSanitizer a read
// just before a block is reported as one just after it is.
#ifdef STANDIN_ADDRESS_SANITIZER
void HideHeader(unsigned char* raw) noexcept { ASAN_POISON_MEMORY_REGION(raw, Detail::kHeaderSize); }
void ShowHeader(unsigned char* raw) noexcept { ASAN_UNPOISON_MEMORY_REGION(raw, Detail::kHeaderSize); }
#else
void HideHeader(unsigned char*) noexcept {}
void ShowHeader(unsigned char*) noexcept {}
#endif

// A block with a size header in front; counts and honours injected failures.
void* AllocateCounted(Source source, std::size_t size) {
  if (Detail::TakeInjectedFailure(source)) throw std::bad_alloc();
  if (size > SIZE_MAX - Detail::kHeaderSize) throw std::bad_alloc();
  auto* raw = static_cast<unsigned char*>(Take(size + Detail::kHeaderSize));
  if (raw == nullptr) throw std::bad_alloc();
  std::memcpy(raw, &size, sizeof size);
  HideHeader(raw);
  Detail::RecordAllocation(source, size);
  return raw + Detail::kHeaderSize;
}

void FreeCounted(Source source, void* block) noexcept {
  if (block == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(block) - Detail::kHeaderSize;
  ShowHeader(raw);
  std::size_t size;
  std::memcpy(&size, raw, sizeof size);
  Detail::RecordFree(source, size);
  Give(raw, size + Detail::kHeaderSize);
}

}  // namespace

namespace Detail {

bool TakeInjectedFailure(Source source) noexcept {
  std::atomic<std::size_t>& countdown = CountersOf(source).failCountdown;
  std::size_t left = countdown.load(std::memory_order_relaxed);
  while (left != 0) {
    if (countdown.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      return left == 1;
    }
  }
  return false;
}

void RecordAllocation(Source source, std::size_t size) noexcept {
  Counters& c = CountersOf(source);
  c.allocations.fetch_add(1, std::memory_order_relaxed);
  const std::size_t bytes = c.liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = c.peakBytes.load(std::memory_order_relaxed);
  while (bytes > peak && !c.peakBytes.compare_exchange_weak(peak, bytes, std::memory_order_relaxed)) {
  }
}

void RecordFree(Source source, std::size_t size) noexcept {
  Counters& c = CountersOf(source);
  c.frees.fetch_add(1, std::memory_order_relaxed);
  c.liveBytes.fetch_sub(size, std::memory_order_relaxed);
}

void MarkGlobalHeapCounted() noexcept { globalHeapCounted.store(true, std::memory_order_relaxed); }

}  // namespace Detail

AllocationStats GetAllocationStats(Source source) {
  const Counters& c = CountersOf(source);
  AllocationStats stats;
  // Exact once the threads that allocate are done; while they run, a free
  // may be seen before its allocation.
  const std::size_t frees = c.frees.load(std::memory_order_relaxed);
  stats.allocations = c.allocations.load(std::memory_order_relaxed);
  stats.live = stats.allocations >= frees ? stats.allocations - frees : 0;
  stats.liveBytes = c.liveBytes.load(std::memory_order_relaxed);
  stats.peakBytes = c.peakBytes.load(std::memory_order_relaxed);
  return stats;
}

void ResetPeak(Source source) {
  Counters& c = CountersOf(source);
  c.peakBytes.store(c.liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
}

void FailAllocationAt(Source source, std::size_t n) {
  CountersOf(source).failCountdown.store(n, std::memory_order_release);
}

std::size_t GetResidentBytes() {
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  unsigned long size = 0;
  unsigned long resident = 0;
  const bool read = std::fscanf(statm, "%lu %lu", &size, &resident) == 2;
  std::fclose(statm);
  return read ? static_cast<std::size_t>(resident) * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

bool IsGlobalHeapCounted() { return globalHeapCounted.load(std::memory_order_relaxed); }

bool HostBlocksArePooled() {
#ifdef STANDIN_MIMALLOC
  return true;
#else
  return false;
#endif
}

}  // namespace Standin

namespace Orvik::Memory {

void* CppMemory::allocate(std::size_t size) { return Standin::AllocateCounted(Standin::Source::HostAllocator, size); }

void CppMemory::free(void* block) noexcept { Standin::FreeCounted(Standin::Source::HostAllocator, block); }

void* SharedPtrCountedBase::allocate(std::size_t size) {
  return Standin::AllocateCounted(Standin::Source::ControlBlocks, size);
}

void SharedPtrCountedBase::free(void* block) noexcept { Standin::FreeCounted(Standin::Source::ControlBlocks, block); }

SharedPtrCountedBase::~SharedPtrCountedBase() = default;

}  // namespace Orvik::Memory
