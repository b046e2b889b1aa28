// Loads the plug-in as the host does, then runs the registered benchmarks.

#include <cstdio>
#include <exception>

#include <benchmark/benchmark.h>

#include "Measure.h"
#include "Plugin.h"

namespace VornelinkBench {
void RegisterBenchmarks();
}

int main(int argc, char** argv) {
  VornelinkBench::FixHeapThresholds();
  VornelinkBench::LeaveSingleThreadedMode();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    // The returned factory is dropped. The call is made here so that an exception from loading
    // ends the program with its message and exit code 1 before any benchmark runs, not in the
    // middle of one.
    VornelinkBench::RegisteredFactory();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  VornelinkBench::RegisterBenchmarks();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
