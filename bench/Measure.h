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

#include <benchmark/benchmark.h>

namespace VornelinkBench {

// A unit of work; returns how many results it produced (providers, parsed
// payloads), so that nothing is optimised away and an empty result shows.
using Work = std::function<std::size_t()>;

// Times subject as the benchmark's (manual) time. When floor is given, also
// times it just before and just after the subject's iterations and reports
// floor_ratio = fastest subject run / fastest floor run. The two are not
// interleaved within an iteration: each would pay for the heap the other
// left behind. Each phase starts from a trimmed heap and one untimed run.
// On a shared machine other work only ever adds time, so the fastest runs
// are the ones to compare; ns_per_item is the subject's fastest too.
// Reports the subject's last result; a subject that produces nothing is an
// error. Register with UseManualTime().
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

// Times run(prepare()) with only run on the clock, for work that consumes
// its input (a merge changes the event it merges into). ns_per_item is the
// fastest run's.
template <class Prepare, class Run>
void MeasurePrepared(benchmark::State& state, std::size_t items, Prepare prepare, Run run) {
  double fastest = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    auto input = prepare();
    const auto start = std::chrono::steady_clock::now();
    run(input);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fastest = std::min(fastest, elapsed);
    state.SetIterationTime(elapsed);
    benchmark::DoNotOptimize(input);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.counters["ns_per_item"] = fastest * 1e9 / static_cast<double>(items);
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
