#pragma once

// A process-wide object built on first use in static storage and never
// destroyed: it takes nothing from any heap (so it cannot disturb counted
// allocations) and stays usable by code that runs during exit.

#include <new>

namespace Standin::Detail {

template <class T>
T& Immortal() {
  alignas(T) static unsigned char storage[sizeof(T)];
  static T* object = ::new (static_cast<void*>(storage)) T;
  return *object;
}

}  // namespace Standin::Detail
