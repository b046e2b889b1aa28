#include "Measure.h"

#include <malloc.h>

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

// Mean seconds of floor over runs lasting at least FLOOR_SECONDS together,
// after a settling run.
double TimeFloor(const Work& floor) {
  constexpr double FLOOR_SECONDS = 0.1;
  std::size_t results = 0;
  Settle(floor, results);
  benchmark::DoNotOptimize(results);
  double total = 0;
  int runs = 0;
  while (runs < 2 || total < FLOOR_SECONDS) {
    total += Time(floor, results);
    ++runs;
  }
  return total / runs;
}

}  // namespace

void MeasureAgainstFloor(benchmark::State& state, std::size_t items, const Work& subject, const Work& floor) {
  const double floorBefore = floor ? TimeFloor(floor) : 0;
  std::size_t results = 0;
  Settle(subject, results);
  double subjectSeconds = 0;
  for (auto _ : state) {
    const double seconds = Time(subject, results);
    subjectSeconds += seconds;
    state.SetIterationTime(seconds);
  }
  if (results == 0) {
    state.SkipWithError("the subject produced nothing");
    return;
  }
  const auto iterations = static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.counters["results"] = static_cast<double>(results);
  state.counters["ns_per_item"] = subjectSeconds * 1e9 / (iterations * static_cast<double>(items));
  if (floor) {
    const double floorSeconds = (floorBefore + TimeFloor(floor)) / 2;
    state.counters["floor_ratio"] = subjectSeconds / iterations / floorSeconds;
  }
}

}  // namespace VornelinkBench
