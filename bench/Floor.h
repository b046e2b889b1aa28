#pragma once

// The floor: what no implementation can avoid, each payload read once with
// the host's JSON reader into its contract, and exactly what the library
// keeps of it (a UID reference's UID; an occurrence's references and ids)
// held until the call ends, in lists sized per type; nothing else. For the
// _2015_10 generation that includes reading every pair's value.

#include <cstddef>

#include "Payloads.h"

namespace VornelinkBench {

// Each returns the number of payloads that parsed, so the work is kept.
std::size_t FloorUid(const ObjectRefList& refs);
std::size_t FloorOccurrence(const ObjectRefList& refs);
std::size_t FloorOccurrence2(const ObjectRefList& refs);
// Both lists of a selection change, all of whose contracts are held together.
std::size_t FloorSelection(const ObjectRefList& first, const ObjectRefList& second);
// Reads each reference of a registered type as its type factory would;
// others are not read.
std::size_t FloorMixed(const ObjectRefList& refs);

}  // namespace VornelinkBench
