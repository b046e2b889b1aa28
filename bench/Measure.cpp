/*
 * Times units of work on the steady clock and turns the seconds into Google Benchmark counters.
 * MeasureAgainstFloor runs half of the floor, then the subject inside the benchmark's own loop,
 * then the rest of the floor, and each of these phases goes through Settle first. The collected
 * times end in Fastest and Median, which ReportPerItem scales to nanoseconds per item.
 * FixHeapThresholds and LeaveSingleThreadedMode change the state of the whole process, so they
 * belong before the first measurement.
 */
#include "Measure.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>
#include <thread>

namespace VornelinkBench {

namespace {

using Clock = std::chrono::steady_clock;

double Time(const Work& work, std::size_t& results) {
  const Clock::time_point start = Clock::now();
  results = work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Hands back to the system what the previous phase left free, so that no
// phase pays for another's heap.
void Settle(const Work& work, std::size_t& results) {
  malloc_trim(0);
  results = work();
}

// runs timed runs of work after a settling run, appended to times.
void TimeRuns(const Work& work, std::size_t runs, std::vector<double>& times) {
  std::size_t results = 0;
  Settle(work, results);
  for (std::size_t i = 0; i < runs; ++i) times.push_back(Time(work, results));
}

}  // namespace

void FixHeapThresholds() {
  // Setting a threshold by hand also switches off glibc's own adjustment, so 32 MiB and 64 MiB
  // hold from here on.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void LeaveSingleThreadedMode() { std::thread([] {}).join(); }

namespace Detail {
// The slot erases the input's type and Cached casts it back on the strength of the key alone, so
// one key must stand for one Value type.
std::shared_ptr<void>& CacheSlot() {
  static std::shared_ptr<void> slot;
  return slot;
}
std::string& CacheKey() {
  static std::string key;
  return key;
}
}  // namespace Detail

benchmark::IterationCount RunsFor(std::size_t items) {
  // atoi gives 0 for text that is no number, so such a setting falls through to the table below.
  if (const char* forced = std::getenv("VORNELINK_BENCH_RUNS"); forced != nullptr && std::atoi(forced) > 0) {
    return std::atoi(forced);
  }
  if (items <= 1'000) return 400;
  if (items <= 10'000) return 100;
  if (items <= 40'000) return 40;
  if (items <= 100'000) return 15;
  return 3;
}

double Fastest(std::vector<double>& runs) {
  return runs.empty() ? 0 : *std::min_element(runs.begin(), runs.end());
}

double Median(std::vector<double>& runs) {
  if (runs.empty()) return 0;
  std::sort(runs.begin(), runs.end());
  const std::size_t middle = runs.size() / 2;
  return runs.size() % 2 != 0 ? runs[middle] : (runs[middle - 1] + runs[middle]) / 2;
}

void ReportPerItem(benchmark::State& state, std::size_t items, std::vector<double>& runs, const std::string& suffix) {
  state.counters["ns_per_item" + suffix] = Fastest(runs) * 1e9 / static_cast<double>(items);
  state.counters["ns_per_item_median" + suffix] = Median(runs) * 1e9 / static_cast<double>(items);
}

void MeasureAgainstFloor(benchmark::State& state, std::size_t items, const Work& subject, const Work& floor) {
  const auto runs = static_cast<std::size_t>(state.max_iterations);
  std::vector<double> floorTimes;
  // Of 15 runs the floor gets 7 here and the other 8 after the subject; a single run falls wholly
  // after it.
  if (floor) TimeRuns(floor, runs / 2, floorTimes);
  std::size_t results = 0;
  Settle(subject, results);
  std::vector<double> times;
  times.reserve(runs);
  for (auto _ : state) {
    const double seconds = Time(subject, results);
    times.push_back(seconds);
    state.SetIterationTime(seconds);
  }
  if (results == 0) {
    state.SkipWithError("the subject produced nothing");
    return;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.counters["results"] = static_cast<double>(results);
  state.counters["runs"] = static_cast<double>(times.size());
  ReportPerItem(state, items, times, "");
  if (!floor) return;
  TimeRuns(floor, times.size() - floorTimes.size(), floorTimes);
  state.counters["floor_ratio"] = Fastest(times) / Fastest(floorTimes);
  state.counters["floor_ratio_median"] = Median(times) / Median(floorTimes);
  ReportPerItem(state, items, floorTimes, "_floor");
}

}  // namespace VornelinkBench
