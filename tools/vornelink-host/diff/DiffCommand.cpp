// vornelink-host diff: exits as diff(1) does.

#include <cstdio>
#include <exception>
#include <string>

#include "Commands.h"
#include "Diff.h"

namespace VornelinkHost {

int DiffCommand(const CommandLine& line) {
  try {
    const DiffSummary summary = DiffTraces(line.traceA, line.traceB, line.ignore, stdout);
    // Most likely a misspelt path: what it was meant to leave out was compared.
    for (const MemberPath& path : summary.unmatched)
      Fail(0, "diff: --ignore " + PathText(path) +
                  " named no member of any line of either trace, so it left nothing out; paths look like "
                  "reads, notes or host[*].uids");
    return summary.Agree() ? 0 : 1;
  } catch (const DiffError& error) {
    return Fail(2, error.what());
  } catch (const std::exception& error) {
    // Trouble, as diff(1) counts it, not a difference.
    return Fail(2, std::string("unexpected failure: ") + error.what());
  }
}

}  // namespace VornelinkHost
