#pragma once

// Timing shared by the benchmarks. Absolute times on a shared machine are
// noise; a ratio of two timings taken side by side in the same iterations is
// not, so each subject is timed interleaved with its floor.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

namespace VornelinkBench {

// A unit of work; returns how many results it produced (providers, parsed
// payloads), so that nothing is optimised away and an empty result shows.
using Work = std::function<std::size_t()>;

// Times subject as the benchmark's (manual) time, one timed run per
// iteration; register with UseManualTime() and a fixed Iterations(runs).
// When floor is given, it is timed for as many runs as the subject, half
// just before the subject's runs and half just after, so that neither side
// gets more chances at a fast run than the other. The two are not
// interleaved within an iteration: each would pay for the heap the other
// left behind. Each phase starts from a trimmed heap and one untimed run.
// Reports both sides' fastest runs (ns_per_item, floor_ratio: fastest
// subject run over fastest floor run; on a shared machine other work only
// ever adds time) and their medians (ns_per_item_median,
// floor_ratio_median), and the subject's last result; a subject that
// produces nothing is an error.
// glibc moves its mapping and trimming thresholds up as a process frees
// large blocks, so figures would depend on what the process happened to
// free first. Every benchmark program starts where a long-running host ends
// up: at the largest values glibc moves them to itself.
void FixHeapThresholds();

// Until a process starts its first thread, glibc's malloc skips its locks
// and libstdc++ counts std::shared_ptr references with plain instructions.
// A host process has threads, so a single-threaded benchmark would flatter
// the peers' counts and every side's ordinary heap. Every benchmark program
// starts and joins one thread before it measures.
void LeaveSingleThreadedMode();

void MeasureAgainstFloor(benchmark::State& state, std::size_t items, const Work& subject, const Work& floor);

// Timed runs per side for a call over items: enough for a median at every
// size, a few at the largest. VORNELINK_BENCH_RUNS, when set, overrides it
// (a count-only run under callgrind needs one or two).
benchmark::IterationCount RunsFor(std::size_t items);

// Fastest and median of runs (seconds), each sorted in place.
double Fastest(std::vector<double>& runs);
double Median(std::vector<double>& runs);

// Sets ns_per_item<suffix> and ns_per_item_median<suffix> from runs of items.
void ReportPerItem(benchmark::State& state, std::size_t items, std::vector<double>& runs, const std::string& suffix);

// Times run(prepare()) with only run on the clock, for work that consumes
// its input (a merge changes the event it merges into). ns_per_item is the
// fastest run's, ns_per_item_median the median's.
template <class Prepare, class Run>
void MeasurePrepared(benchmark::State& state, std::size_t items, Prepare prepare, Run run) {
  std::vector<double> runs;
  for (auto _ : state) {
    auto input = prepare();
    const auto start = std::chrono::steady_clock::now();
    run(input);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    runs.push_back(elapsed);
    state.SetIterationTime(elapsed);
    benchmark::DoNotOptimize(input);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  ReportPerItem(state, items, runs, "");
}

namespace Detail {
std::shared_ptr<void>& CacheSlot();
std::string& CacheKey();
}  // namespace Detail

// The input of the benchmark now running, built on first use and kept while
// the same key is asked for: the floor, library and peer benchmarks of one
// size share it between the runs that Google Benchmark makes of each. A new
// key releases the old input first, so that no benchmark runs beside the
// inputs of all the others. The reference is valid until the next new key.
template <class Value, class Make>
const Value& Cached(const std::string& key, Make make) {
  std::shared_ptr<void>& slot = Detail::CacheSlot();
  std::string& heldKey = Detail::CacheKey();
  if (!slot || heldKey != key) {
    slot.reset();
    slot = std::make_shared<Value>(make());
    heldKey = key;
  }
  return *static_cast<const Value*>(slot.get());
}

}  // namespace VornelinkBench
