#pragma once

#include <cstddef>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "Orvik/Platform.h"

namespace Orvik::Memory {

// The host allocator. allocate() never returns null: failure arrives as an
// exception (std::bad_alloc), so callers use the block untested. A block is
// returned with free() into the same allocator, never with operator delete.
class ORVIK_HOST_API CppMemory {
 public:
  static void* allocate(std::size_t size);
  static void free(void* block) noexcept;
};

// Standard allocator adaptor over CppMemory, for containers whose storage is
// handed to or shared with the host.
template <class T>
class SMAlloc {
 public:
  using value_type = T;

  SMAlloc() noexcept = default;
  template <class U>
  SMAlloc(const SMAlloc<U>&) noexcept {}

  T* allocate(std::size_t n) {
    if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(CppMemory::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t) noexcept { CppMemory::free(p); }

  template <class U>
  bool operator==(const SMAlloc<U>&) const noexcept {
    return true;
  }
};

// Host-allocator string and list of strings (UID lists and the like).
using SMString = std::basic_string<char, std::char_traits<char>, SMAlloc<char>>;
using SMStringList = std::vector<SMString, SMAlloc<SMString>>;

}  // namespace Orvik::Memory
