#pragma once

// Linking CountingHeap.cpp into an executable replaces every form of the
// global operator new and delete (plain, array, nothrow, sized, aligned) of
// the whole process with a heap that counts into Standin::Source::GlobalHeap
// and honours Standin::FailAllocationAt for it: a throwing form throws
// std::bad_alloc, a nothrow form returns null. Blocks come from malloc, so
// sanitizers still see every allocation.
