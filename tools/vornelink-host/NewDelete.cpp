// The program's operator new and delete, over mimalloc. mimalloc's own,
// which it puts in place of the standard library's, abort when memory runs
// out: the library looks for a new-handler through a weak stand-in of its
// own that always answers none, so no std::bad_alloc is ever thrown and no
// handler in the program, or in the plug-in loaded into it, runs. These
// throw as the standard says. Defined in the program, they take the place
// of mimalloc's for every library of the process (the program exports them,
// see CMakeLists.txt); built only where mimalloc is linked.

#include <mimalloc.h>

#include <cstddef>
#include <new>

namespace {

// Tries again after each new-handler has run, as the standard's do.
template <class Try>
void* Allocate(Try attempt) {
  for (;;) {
    if (void* block = attempt()) return block;
    const std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

void* Plain(std::size_t size) {
  return Allocate([size] { return mi_malloc(size); });
}

void* Aligned(std::size_t size, std::align_val_t alignment) {
  return Allocate([size, alignment] { return mi_malloc_aligned(size, static_cast<std::size_t>(alignment)); });
}

template <class Try>
void* OrNull(Try attempt) noexcept {
  try {
    return attempt();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

}  // namespace

void* operator new(std::size_t size) { return Plain(size); }
void* operator new[](std::size_t size) { return Plain(size); }
void* operator new(std::size_t size, std::align_val_t alignment) { return Aligned(size, alignment); }
void* operator new[](std::size_t size, std::align_val_t alignment) { return Aligned(size, alignment); }

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return OrNull([size] { return Plain(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return OrNull([size] { return Plain(size); });
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return OrNull([size, alignment] { return Aligned(size, alignment); });
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return OrNull([size, alignment] { return Aligned(size, alignment); });
}

// mimalloc finds every block's size and alignment itself.
void operator delete(void* block) noexcept { mi_free(block); }
void operator delete[](void* block) noexcept { mi_free(block); }
void operator delete(void* block, std::size_t) noexcept { mi_free(block); }
void operator delete[](void* block, std::size_t) noexcept { mi_free(block); }
void operator delete(void* block, std::align_val_t) noexcept { mi_free(block); }
void operator delete[](void* block, std::align_val_t) noexcept { mi_free(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { mi_free(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { mi_free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { mi_free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { mi_free(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { mi_free(block); }
