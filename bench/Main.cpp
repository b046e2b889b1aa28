// Loads the plug-in as the host does, then runs the registered benchmarks.

#include <malloc.h>

#include <cstdio>
#include <exception>

#include <benchmark/benchmark.h>

#include "Plugin.h"

namespace VornelinkBench {
void RegisterBenchmarks();
}

int main(int argc, char** argv) {
  // glibc moves its mapping and trimming thresholds up as a process frees
  // large blocks, so figures would depend on what the process happened to
  // free first. Every run starts where a long-running host ends up: at the
  // largest values glibc moves them to itself.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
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
