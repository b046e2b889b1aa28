/*
 * Routes every replaced operator through Allocate or AllocateNoThrow on the way in and Free on the
 * way out. TryAllocate leaves a header in front of the pointer it hands out, and Free reads it
 * back to learn how many bytes to take off the count and where the underlying block begins. That
 * is why the size and alignment given to operator delete are ignored.
 */
#include "heap/CountingHeap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "system/Accounting.h"

namespace {

using Standin::Source;
using Standin::Detail::kHeaderSize;

// In front of every block: its requested size and its distance from the
// start of the malloc block.
struct Header {
  std::size_t size;
  std::size_t offset;
};
// The header is copied to the kHeaderSize bytes just before the block, so a larger one would run
// into the caller's data.
static_assert(sizeof(Header) <= kHeaderSize);

void* TryAllocate(std::size_t size, std::size_t alignment) noexcept {
  // The alignment doubles as the distance from raw to the block, so it must leave room for the
  // header: 8 becomes 16.
  if (alignment < kHeaderSize) alignment = kHeaderSize;
  // Keeps size + alignment from wrapping round to a small request that would succeed.
  if (size > SIZE_MAX - alignment) return nullptr;
  void* raw = nullptr;
  if (alignment == kHeaderSize) {
    raw = std::malloc(size + kHeaderSize);
  } else if (posix_memalign(&raw, alignment, size + alignment) != 0) {
    raw = nullptr;
  }
  if (raw == nullptr) return nullptr;
  // Stepping by one whole alignment keeps the block aligned. With 64, the block is at raw + 64,
  // its header at raw + 48, and the 48 bytes before that go unused.
  unsigned char* block = static_cast<unsigned char*>(raw) + alignment;
  const Header header{size, alignment};
  std::memcpy(block - kHeaderSize, &header, sizeof header);
  Standin::Detail::RecordAllocation(Source::GlobalHeap, size);
  return block;
}

void* Allocate(std::size_t size, std::size_t alignment) {
  // Taken once per request and outside the loop, so an injected failure bypasses the new-handler
  // and retries do not advance the countdown.
  if (Standin::Detail::TakeInjectedFailure(Source::GlobalHeap)) throw std::bad_alloc();
  for (;;) {
    if (void* block = TryAllocate(size, alignment)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    // A handler that returns leads to another attempt; the loop ends when one succeeds, no handler
    // is left, or the handler throws.
    handler();
  }
}

void* AllocateNoThrow(std::size_t size, std::size_t alignment) noexcept {
  try {
    return Allocate(size, alignment);
  } catch (...) {
    return nullptr;
  }
}

void Free(void* block) noexcept {
  if (block == nullptr) return;
  unsigned char* bytes = static_cast<unsigned char*>(block);
  Header header;
  std::memcpy(&header, bytes - kHeaderSize, sizeof header);
  Standin::Detail::RecordFree(Source::GlobalHeap, header.size);
  // free needs the address malloc or posix_memalign gave, which the stored offset leads back to.
  std::free(bytes - header.offset);
}

constexpr std::size_t kPlain = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

// Initialised for its side effect: the comma expression sets the flag while the program's static
// objects are being constructed.
const bool marked = (Standin::Detail::MarkGlobalHeapCounted(), true);

}  // namespace

#define STANDIN_HEAP_API __attribute__((visibility("default")))

STANDIN_HEAP_API void* operator new(std::size_t size) { return Allocate(size, kPlain); }
STANDIN_HEAP_API void* operator new[](std::size_t size) { return Allocate(size, kPlain); }
STANDIN_HEAP_API void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, kPlain);
}
STANDIN_HEAP_API void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, kPlain);
}
STANDIN_HEAP_API void* operator new(std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
STANDIN_HEAP_API void* operator new[](std::size_t size, std::align_val_t alignment) {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
STANDIN_HEAP_API void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, static_cast<std::size_t>(alignment));
}
STANDIN_HEAP_API void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return AllocateNoThrow(size, static_cast<std::size_t>(alignment));
}

STANDIN_HEAP_API void operator delete(void* block) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete[](void* block) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete(void* block, const std::nothrow_t&) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete[](void* block, const std::nothrow_t&) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete(void* block, std::size_t) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete[](void* block, std::size_t) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete(void* block, std::align_val_t) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete[](void* block, std::align_val_t) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete(void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { Free(block); }
STANDIN_HEAP_API void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { Free(block); }
