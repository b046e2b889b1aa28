/*
 * Times work by its fastest run and relates it to a floor measured in separate phases around it.
 * MeasureAgainstFloor drives the rest: each phase goes through Settle before its first timed run.
 * The cache slot and key are process-wide state without a lock, which Cached reads and replaces
 * together.
 */
#include "Measure.h"

#include <malloc.h>

#include <algorithm>
#include <limits>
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

// Fastest of floor's runs lasting at least FLOOR_SECONDS together, after a
// settling run.
double TimeFloor(const Work& floor) {
  constexpr double FLOOR_SECONDS = 0.1;
  std::size_t results = 0;
  Settle(floor, results);
  double total = 0;
  double fastest = std::numeric_limits<double>::infinity();
  int runs = 0;
  // Two runs at least, however long one takes: a floor of 0.03 s is run four times, reaching 0.12
  // s, and one of 5 s twice.
  while (runs < 2 || total < FLOOR_SECONDS) {
    const double seconds = Time(floor, results);
    total += seconds;
    fastest = std::min(fastest, seconds);
    ++runs;
  }
  return fastest;
}

}  // namespace

void FixHeapThresholds() {
  // Setting either threshold also turns off glibc's own adjustment, so both hold for the whole
  // process.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 64 << 20);
}

void LeaveSingleThreadedMode() { std::thread([] {}).join(); }

namespace Detail {
// A shared_ptr<void> keeps the deleter of the type it was made with, so one slot can own any
// benchmark's input and still destroy it properly.
std::shared_ptr<void>& CacheSlot() {
  static std::shared_ptr<void> slot;
  return slot;
}
std::string& CacheKey() {
  static std::string key;
  return key;
}
}  // namespace Detail

void MeasureAgainstFloor(benchmark::State& state, std::size_t items, const Work& subject, const Work& floor) {
  // An empty floor tests false: it is not timed and no floor_ratio is reported.
  const double floorBefore = floor ? TimeFloor(floor) : 0;
  std::size_t results = 0;
  Settle(subject, results);
  double fastest = std::numeric_limits<double>::infinity();
  for (auto _ : state) {
    const double seconds = Time(subject, results);
    fastest = std::min(fastest, seconds);
    state.SetIterationTime(seconds);
  }
  if (results == 0) {
    state.SkipWithError("the subject produced nothing");
    return;
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.counters["results"] = static_cast<double>(results);
  state.counters["ns_per_item"] = fastest * 1e9 / static_cast<double>(items);
  if (floor) state.counters["floor_ratio"] = fastest / std::min(floorBefore, TimeFloor(floor));
}

}  // namespace VornelinkBench
