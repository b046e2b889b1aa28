#include "Standin/Memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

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

// Blocks are pooled, as a host's own allocator pools them. Small ones are
// carved front to back from 64 KiB regions, each thread from its own; a
// region is reused once every block carved from it is freed, which suits
// the pattern of many blocks made in one call and released at its end.
// Sanitizer builds take every block from malloc, so that each stays visible
// to them.
#ifndef STANDIN_REGIONS
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define STANDIN_REGIONS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define STANDIN_REGIONS 0
#endif
#endif
#endif
#ifndef STANDIN_REGIONS
#define STANDIN_REGIONS 1
#endif

#if STANDIN_REGIONS
constexpr std::size_t kRegionSize = std::size_t{1} << 16;
constexpr std::size_t kLargestCarved = 1024;  // header included; larger blocks go to malloc
// Regions kept for reuse; beyond this, freed regions go back to malloc.
constexpr std::size_t kKeptRegions = 1024;

// While a thread carves from a region, its count starts from kCarving and
// only frees change it, so carving costs no atomic update; the thread takes
// off kCarving less what it carved when it moves on. The count cannot reach
// zero before that, since a region never holds kCarving blocks.
constexpr std::size_t kCarving = std::size_t{1} << 40;

struct alignas(64) Region {
  std::atomic<std::size_t> live{kCarving};
  Region* nextKept = nullptr;
};
static_assert(sizeof(Region) % 16 == 0);

struct KeptRegions {
  std::mutex mutex;
  Region* first = nullptr;
  std::size_t count = 0;
};
KeptRegions& Kept() { return Detail::Immortal<KeptRegions>(); }

Region* NewRegion() {
  {
    KeptRegions& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (Region* region = kept.first) {
      kept.first = region->nextKept;
      --kept.count;
      region->live.store(kCarving, std::memory_order_relaxed);
      return region;
    }
  }
  void* raw = std::aligned_alloc(kRegionSize, kRegionSize);
  if (raw == nullptr) throw std::bad_alloc();
  return ::new (raw) Region();
}

// Takes count off the region's count; the last release keeps it for reuse.
void Release(Region* region, std::size_t count) noexcept {
  if (region->live.fetch_sub(count, std::memory_order_acq_rel) != count) return;
  KeptRegions& kept = Kept();
  {
    std::lock_guard<std::mutex> lock(kept.mutex);
    if (kept.count < kKeptRegions) {
      region->nextKept = kept.first;
      kept.first = region;
      ++kept.count;
      return;
    }
  }
  region->~Region();
  std::free(region);
}

// The region this thread carves from; released when the thread ends. A
// block asked for later in the thread's exit starts a region that is never
// left.
struct Carver {
  Region* region = nullptr;
  unsigned char* next = nullptr;
  unsigned char* end = nullptr;
  std::size_t carved = 0;
  void Leave() noexcept {
    if (region != nullptr) Release(region, kCarving - carved);
    region = nullptr;
    next = end = nullptr;
  }
  ~Carver() { Leave(); }
};
thread_local Carver carver;

void* Carve(std::size_t total) {
  Carver& c = carver;
  total = (total + 15) & ~std::size_t{15};
  if (static_cast<std::size_t>(c.end - c.next) < total) {
    Region* region = NewRegion();
    c.Leave();
    c.region = region;
    c.next = reinterpret_cast<unsigned char*>(region) + sizeof(Region);
    c.end = reinterpret_cast<unsigned char*>(region) + kRegionSize;
    c.carved = 0;
  }
  ++c.carved;
  void* block = c.next;
  c.next += total;
  return block;
}

void Uncarve(void* block) noexcept {
  Release(reinterpret_cast<Region*>(reinterpret_cast<std::uintptr_t>(block) & ~(kRegionSize - 1)), 1);
}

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
  void* raw = std::malloc(total);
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
    std::free(raw);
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
  for (std::size_t i = 0; i < droppedCount; ++i) std::free(dropped[i]);
}

void* Take(std::size_t total) {
  if (total <= kLargestCarved) return Carve(total);
  if (total >= kSmallestKept) return TakeLarge(total);
  return std::malloc(total);
}
void Give(void* raw, std::size_t total) noexcept {
  if (total <= kLargestCarved) {
    Uncarve(raw);
  } else if (total >= kSmallestKept) {
    GiveLarge(raw);
  } else {
    std::free(raw);
  }
}
#else
void* Take(std::size_t total) { return std::malloc(total); }
void Give(void* raw, std::size_t) noexcept { std::free(raw); }
#endif

// A block with a size header in front; counts and honours injected failures.
void* AllocateCounted(Source source, std::size_t size) {
  if (Detail::TakeInjectedFailure(source)) throw std::bad_alloc();
  if (size > SIZE_MAX - Detail::kHeaderSize) throw std::bad_alloc();
  auto* raw = static_cast<unsigned char*>(Take(size + Detail::kHeaderSize));
  if (raw == nullptr) throw std::bad_alloc();
  std::memcpy(raw, &size, sizeof size);
  Detail::RecordAllocation(source, size);
  return raw + Detail::kHeaderSize;
}

void FreeCounted(Source source, void* block) noexcept {
  if (block == nullptr) return;
  unsigned char* raw = static_cast<unsigned char*>(block) - Detail::kHeaderSize;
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

bool IsGlobalHeapCounted() { return globalHeapCounted.load(std::memory_order_relaxed); }

bool HostBlocksArePooled() { return STANDIN_REGIONS != 0; }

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
