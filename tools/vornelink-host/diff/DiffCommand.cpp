// vornelink-host diff: exits as diff(1) does.

#include <cstdio>
#include <exception>
#include <string>

#include "Commands.h"
#include "Diff.h"

namespace VornelinkHost {

int DiffCommand(const CommandLine& line) {
  try {
    return DiffTraces(line.traceA, line.traceB, line.ignore, stdout).Agree() ? 0 : 1;
  } catch (const DiffError& error) {
    return Fail(2, error.what());
  } catch (const std::exception& error) {
    // Trouble, as diff(1) counts it, not a difference.
    return Fail(2, std::string("unexpected failure: ") + error.what());
  }
}

}  // namespace VornelinkHost
