#include "Measure.h"

namespace VornelinkBench {

namespace {

using Clock = std::chrono::steady_clock;

double Time(const Work& work, std::size_t& results) {
  const Clock::time_point start = Clock::now();
  results = work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

void MeasureAgainstFloor(benchmark::State& state, std::size_t items, const Work& subject, const Work& floor) {
  double subjectSeconds = 0;
  double floorSeconds = 0;
  bool floorFirst = false;
  std::size_t results = 0;
  std::size_t floorResults = 0;
  for (auto _ : state) {
    if (floor && floorFirst) floorSeconds += Time(floor, floorResults);
    const double seconds = Time(subject, results);
    if (floor && !floorFirst) floorSeconds += Time(floor, floorResults);
    floorFirst = !floorFirst;
    subjectSeconds += seconds;
    state.SetIterationTime(seconds);
    benchmark::DoNotOptimize(floorResults);
  }
  if (results == 0) {
    state.SkipWithError("the subject produced nothing");
    return;
  }
  state.counters["results"] = static_cast<double>(results);
  const auto iterations = static_cast<double>(state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.counters["ns_per_item"] = subjectSeconds * 1e9 / (iterations * static_cast<double>(items));
  if (floor) state.counters["floor_ratio"] = subjectSeconds / floorSeconds;
}

}  // namespace VornelinkBench
