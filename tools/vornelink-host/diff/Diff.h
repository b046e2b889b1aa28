#pragma once

// vornelink-host diff: two traces (the JSON Lines of `run`) compared call by
// call, as an integrator checks a new build of the plug-in against recorded
// sessions. Lines are paired by their place in the files and read one pair
// at a time, so a trace is never held whole.
//
// Each difference is printed as
//   call N, PATH:
//     - VALUE IN A
//     + VALUE IN B
// with "(none)" for a member one side lacks; a list whose elements are the
// same in another order is one difference; a call that only one trace has
// is "call N: only in A" (or B). Values longer than a line are cut. Then one
// line of summary.

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "MemberPath.h"

namespace VornelinkHost {

// A trace that cannot be read, or a malformed one. The message names the
// file and line.
class DiffError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct DiffSummary {
  std::size_t calls = 0;        // compared
  std::size_t differing = 0;    // calls with a difference
  std::size_t differences = 0;  // in all
  std::size_t onlyInA = 0;
  std::size_t onlyInB = 0;
  std::vector<MemberPath> unmatched;  // ignored paths that named nothing in either trace

  bool Agree() const noexcept { return differences == 0 && onlyInA == 0 && onlyInB == 0; }
};

// The lines of the trace at path ("-" is standard input) that are not
// blank, each checked to be a JSON object. Throws DiffError.
std::vector<std::string> ReadTraceLines(const std::string& path);

// Compares the traces at paths a and b ("-" is standard input), leaving out
// the members that ignore names, and prints the differences and the summary
// line to out. Throws DiffError, also when out cannot be written.
DiffSummary DiffTraces(const std::string& a, const std::string& b, const std::vector<MemberPath>& ignore,
                       std::FILE* out);

}  // namespace VornelinkHost
