#pragma once

// Member paths as the tool writes and reads them: `reads`, `host[*].uids`,
// `a["b c"][2]`. One formatter (a key's step is the stand-in's
// AppendPathKey, as the reads' paths have it) and one parser.

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace VornelinkHost {

// Keys, indices, and `*` or `[*]` for any key or index.
struct AnyStep {
  friend bool operator==(const AnyStep&, const AnyStep&) = default;
};
using PathStep = std::variant<std::string, std::size_t, AnyStep>;
using MemberPath = std::vector<PathStep>;

// A member path that does not parse; the message says how to write one.
class MemberPathError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

// Throws MemberPathError naming what does not parse.
MemberPath ParseMemberPath(std::string_view text);

// Appends the step to key (".key", or without the dot when path is empty,
// or ["key"]) or to index ([N]).
void AppendKeyStep(std::string& path, std::string_view key);
void AppendIndexStep(std::string& path, std::size_t index);

// path as text, any key or index as [*]; "(the line)" when it is empty.
std::string PathText(const MemberPath& path);

}  // namespace VornelinkHost
