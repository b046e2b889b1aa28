#include "Standin/Memory.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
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

constexpr int kSources = 3;

// One source's counts as one thread made them. Only that thread changes
// them, with plain loads and stores (no read-modify-write, no lock), but for
// ResetPeak, which sets high; a read folds every thread's counts. Bytes are
// counted modulo 2^64 and compared as signed, since a thread may free more
// than it made.
struct SourceCounts {
  std::atomic<std::size_t> allocations{0};
  std::atomic<std::size_t> frees{0};
  std::atomic<std::size_t> liveBytes{0};
  // The most liveBytes has been since the last ResetPeak.
  std::atomic<std::size_t> high{0};
};

// A thread's counts, linked into the list of live threads on the thread's
// first count and folded into the ended threads' totals when it ends.
// Constant-initialised and trivially destructible, so that counting works
// before any constructor has run and after the thread's destructors.
struct ThreadCounts {
  enum class State : unsigned char { Unlisted, Listing, Listed, Ended };
  SourceCounts sources[kSources];
  ThreadCounts* previous = nullptr;
  ThreadCounts* next = nullptr;
  State state = State::Unlisted;
};

// What is shared: the list of threads, the totals of the threads that
// ended (their high the sum of their highs since the last ResetPeak), the
// counts made where a thread has no list entry (while it is being listed
// and after it ended), and the failure countdowns.
struct Shared {
  std::mutex mutex;
  ThreadCounts* threads = nullptr;
  SourceCounts ended[kSources];
  SourceCounts unlisted[kSources];
  // Allocations left until the injected failure; 0 when none is armed.
  std::atomic<std::size_t> failCountdown[kSources] = {};
};

// Constant-initialised, so counting works before any constructor has run.
Shared shared;
std::atomic<bool> globalHeapCounted{false};
// Initial-exec: the system library is loaded with the program, and a
// count should not cost a call to find the thread's block.
thread_local ThreadCounts threadCounts __attribute__((tls_model("initial-exec")));

int IndexOf(Source source) noexcept { return static_cast<int>(source); }

bool Above(std::size_t a, std::size_t b) noexcept { return static_cast<std::ptrdiff_t>(a - b) > 0; }

// Adds one block of size to c, or takes one away. Exclusive: only this
// thread writes c. Otherwise c is the shared unlisted counts, where two
// threads ending at once may each miss the other's rise of the peak.
template <bool allocation, bool exclusive>
inline void Count(SourceCounts& c, std::size_t size) noexcept {
  std::size_t live;
  if constexpr (exclusive) {
    std::atomic<std::size_t>& n = allocation ? c.allocations : c.frees;
    n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    live = c.liveBytes.load(std::memory_order_relaxed);
    live = allocation ? live + size : live - size;
    c.liveBytes.store(live, std::memory_order_relaxed);
  } else {
    (allocation ? c.allocations : c.frees).fetch_add(1, std::memory_order_relaxed);
    live = allocation ? c.liveBytes.fetch_add(size, std::memory_order_relaxed) + size
                      : c.liveBytes.fetch_sub(size, std::memory_order_relaxed) - size;
  }
  if (allocation && Above(live, c.high.load(std::memory_order_relaxed))) {
    c.high.store(live, std::memory_order_relaxed);
  }
}

// Folds an ending thread's counts into the totals of the ended threads.
struct ThreadEnd {
  ~ThreadEnd() {
    ThreadCounts& mine = threadCounts;
    std::lock_guard<std::mutex> lock(shared.mutex);
    if (mine.previous != nullptr) {
      mine.previous->next = mine.next;
    } else {
      shared.threads = mine.next;
    }
    if (mine.next != nullptr) mine.next->previous = mine.previous;
    for (int s = 0; s < kSources; ++s) {
      const SourceCounts& c = mine.sources[s];
      SourceCounts& ended = shared.ended[s];
      for (auto field : {&SourceCounts::allocations, &SourceCounts::frees, &SourceCounts::liveBytes,
                         &SourceCounts::high}) {
        (ended.*field).fetch_add((c.*field).load(std::memory_order_relaxed), std::memory_order_relaxed);
      }
    }
    mine.state = ThreadCounts::State::Ended;
  }
};

// Lists this thread's counts, and has them folded when it ends. Taking the
// lock and arranging for the end allocate nothing from the global heap
// (glibc keeps the thread's destructors with calloc); any count made
// meanwhile goes to the shared unlisted counts.
void ListThread(ThreadCounts& mine) noexcept {
  mine.state = ThreadCounts::State::Listing;
  static thread_local ThreadEnd end;
  static_cast<void>(&end);
  std::lock_guard<std::mutex> lock(shared.mutex);
  mine.next = shared.threads;
  if (shared.threads != nullptr) shared.threads->previous = &mine;
  shared.threads = &mine;
  mine.state = ThreadCounts::State::Listed;
}

// A count of a thread not yet listed, or ended: kept out of line, so that
// the common path needs no registers saved.
template <bool allocation>
[[gnu::noinline, gnu::cold]] void CountUnlisted(int s, std::size_t size) noexcept {
  ThreadCounts& mine = threadCounts;
  if (mine.state == ThreadCounts::State::Unlisted) ListThread(mine);
  if (mine.state == ThreadCounts::State::Listed) {
    Count<allocation, true>(mine.sources[s], size);
  } else {
    Count<allocation, false>(shared.unlisted[s], size);
  }
}

template <bool allocation>
inline void CountBlock(Source source, std::size_t size) noexcept {
  const int s = IndexOf(source);
  ThreadCounts& mine = threadCounts;
  if (mine.state == ThreadCounts::State::Listed) [[likely]] {
    Count<allocation, true>(mine.sources[s], size);
  } else {
    CountUnlisted<allocation>(s, size);
  }
}

// Every count of source folded: the ended threads', the unlisted ones and
// each live thread's. Call with the lock held.
template <class Visit>
void ForEachCounts(int source, Visit visit) {
  visit(shared.ended[source]);
  visit(shared.unlisted[source]);
  for (ThreadCounts* t = shared.threads; t != nullptr; t = t->next) visit(t->sources[source]);
}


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
  std::atomic<std::size_t>& countdown = shared.failCountdown[IndexOf(source)];
  std::size_t left = countdown.load(std::memory_order_relaxed);
  while (left != 0) {
    if (countdown.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      return left == 1;
    }
  }
  return false;
}

void RecordAllocation(Source source, std::size_t size) noexcept { CountBlock<true>(source, size); }

void RecordFree(Source source, std::size_t size) noexcept { CountBlock<false>(source, size); }

void MarkGlobalHeapCounted() noexcept { globalHeapCounted.store(true, std::memory_order_relaxed); }

}  // namespace Detail

AllocationStats GetAllocationStats(Source source) {
  const int s = IndexOf(source);
  std::lock_guard<std::mutex> lock(shared.mutex);
  std::size_t allocations = 0;
  std::size_t frees = 0;
  std::size_t live = 0;
  std::size_t highs = 0;
  ForEachCounts(s, [&](const SourceCounts& c) {
    allocations += c.allocations.load(std::memory_order_relaxed);
    frees += c.frees.load(std::memory_order_relaxed);
    live += c.liveBytes.load(std::memory_order_relaxed);
    highs += c.high.load(std::memory_order_relaxed);
  });
  AllocationStats stats;
  // Exact once the threads that allocate are done; while they run, a free
  // may be seen before its allocation. The peak adds each thread's own
  // highest point: exact when one thread at a time allocates, above the
  // joint peak otherwise.
  stats.allocations = allocations;
  stats.live = allocations >= frees ? allocations - frees : 0;
  stats.liveBytes = live;
  stats.peakBytes = Above(highs, live) ? highs : live;
  return stats;
}

void ResetPeak(Source source) {
  const int s = IndexOf(source);
  std::lock_guard<std::mutex> lock(shared.mutex);
  ForEachCounts(s, [](SourceCounts& c) {
    c.high.store(c.liveBytes.load(std::memory_order_relaxed), std::memory_order_relaxed);
  });
}

void FailAllocationAt(Source source, std::size_t n) {
  shared.failCountdown[IndexOf(source)].store(n, std::memory_order_release);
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
