#pragma once

// Bookkeeping shared by the stand-in's allocators and the counting global
// heap. A count is a few plain stores into the counting thread's own
// figures (a thread's first count lists it, under a lock); nothing here
// allocates from the global heap, so the global heap may call it from
// inside operator new.

#include <cstddef>

#include "Orvik/Platform.h"
#include "Standin/Memory.h"

namespace Standin::Detail {

// Size of the header kept in front of every counted block; keeps the block
// aligned as malloc aligns.
inline constexpr std::size_t kHeaderSize = 16;

// True once when an injected failure of source is due; consumes it.
ORVIK_HOST_API bool TakeInjectedFailure(Source source) noexcept;
ORVIK_HOST_API void RecordAllocation(Source source, std::size_t size) noexcept;
ORVIK_HOST_API void RecordFree(Source source, std::size_t size) noexcept;
ORVIK_HOST_API void MarkGlobalHeapCounted() noexcept;

}  // namespace Standin::Detail
