#include "Standin/Memory.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Memory/SharedPtr.h"
#include "system/Accounting.h"

namespace Standin {
namespace {

struct Counters {
  std::atomic<std::size_t> allocations{0};
  std::atomic<std::size_t> live{0};
  std::atomic<std::size_t> liveBytes{0};
  std::atomic<std::size_t> peakBytes{0};
  // Allocations left until the injected failure; 0 when none is armed.
  std::atomic<std::size_t> failCountdown{0};
};

// Constant-initialised, so counting works before any constructor has run.
Counters counters[3];
std::atomic<bool> globalHeapCounted{false};

Counters& CountersOf(Source source) noexcept { return counters[static_cast<int>(source)]; }

// malloc with a size header in front; counts and honours injected failures.
void* AllocateCounted(Source source, std::size_t size) {
  if (Detail::TakeInjectedFailure(source)) throw std::bad_alloc();
  if (size > SIZE_MAX - Detail::kHeaderSize) throw std::bad_alloc();
  auto* raw = static_cast<unsigned char*>(std::malloc(size + Detail::kHeaderSize));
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
  std::free(raw);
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
  c.live.fetch_add(1, std::memory_order_relaxed);
  const std::size_t bytes = c.liveBytes.fetch_add(size, std::memory_order_relaxed) + size;
  std::size_t peak = c.peakBytes.load(std::memory_order_relaxed);
  while (bytes > peak && !c.peakBytes.compare_exchange_weak(peak, bytes, std::memory_order_relaxed)) {
  }
}

void RecordFree(Source source, std::size_t size) noexcept {
  Counters& c = CountersOf(source);
  c.live.fetch_sub(1, std::memory_order_relaxed);
  c.liveBytes.fetch_sub(size, std::memory_order_relaxed);
}

void MarkGlobalHeapCounted() noexcept { globalHeapCounted.store(true, std::memory_order_relaxed); }

}  // namespace Detail

AllocationStats GetAllocationStats(Source source) {
  const Counters& c = CountersOf(source);
  AllocationStats stats;
  stats.allocations = c.allocations.load(std::memory_order_relaxed);
  stats.live = c.live.load(std::memory_order_relaxed);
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
