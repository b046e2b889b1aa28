#pragma once

// Why the contracts library refuses a text, found by a second reading that
// keeps positions (the first, simdjson's DOM, keeps none).

#include <string>
#include <string_view>

#include "Standin/ContractReads.h"

namespace Standin::Internal {

// The reason for a text that FromJsonString refused for a contract of kind:
// "PATH: WHAT, at byte N", the path left out for the text as a whole. Looks
// first for what makes the text unreadable (not JSON, too deep, a number out
// of range), then for the first member of the wrong type. Throws
// std::bad_alloc.
std::string ExplainRefusal(ContractKind kind, std::string_view text);

}  // namespace Standin::Internal
