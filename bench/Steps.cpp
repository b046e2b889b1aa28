// Times each step of CreateKindCEvents with Occurrence references, in the
// order and with the lifetimes the call gives them, against the floor:
// where the time above the floor goes. The quiet event service and the
// aggregation of the one provider are left out; the copies go into one
// list, as grouping a single type puts them.
//   vornelink_bench_steps [N [rounds]]      (defaults: 100000 and 12)
// Each step's figure is its fastest round. The library's rounds all run
// before the floor's, each side after a trimmed heap and one untimed round.

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "Floor.h"
#include "Measure.h"
#include "Payloads.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"

namespace {

using Orvik::DataManagement::Tovix::ObjectWithContextList;
using Orvik::PDM::Tovix::Interop::BuildObjectsWithContext;
using Orvik::PDM::Tovix::Interop::OccurrenceEntryList;
using Orvik::PDM::Tovix::Interop::OccurrenceObjEventFactory;
using Orvik::PDM::Tovix::Interop::PayloadList;
using Clock = std::chrono::steady_clock;

constexpr const char* STEPS[] = {
    "copy the payloads into their group",
    "parse them into entries",
    "build the objects with context",
    "release the objects",
    "release the entries",
    "release the payload copies",
};
constexpr int STEP_COUNT = static_cast<int>(std::size(STEPS));

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// One call's steps, in the order and with the lifetimes the call has:
// the objects go before the entries, the payload copies last.
void TimeSteps(const VornelinkBench::ObjectRefList& refs, double* fastest) {
  Clock::time_point mark[STEP_COUNT + 1];
  mark[0] = Clock::now();
  auto payloads = std::make_unique<PayloadList>();
  for (const auto& ref : refs) payloads->push_back(ref.payload);
  mark[1] = Clock::now();
  auto entries = std::make_unique<OccurrenceEntryList>();
  OccurrenceObjEventFactory::ParseOccurrenceEntries(*payloads, *entries);
  mark[2] = Clock::now();
  auto objects = std::make_unique<ObjectWithContextList>(BuildObjectsWithContext(*entries));
  mark[3] = Clock::now();
  objects.reset();
  mark[4] = Clock::now();
  entries.reset();
  mark[5] = Clock::now();
  payloads.reset();
  mark[6] = Clock::now();
  for (int i = 0; i < STEP_COUNT; ++i) fastest[i] = std::min(fastest[i], Seconds(mark[i], mark[i + 1]));
  fastest[STEP_COUNT] = std::min(fastest[STEP_COUNT], Seconds(mark[0], mark[STEP_COUNT]));
}

}  // namespace

int main(int argc, char** argv) {
  VornelinkBench::FixHeapThresholds();
  VornelinkBench::LeaveSingleThreadedMode();
  const std::size_t n = argc > 1 ? std::stoul(argv[1]) : 100000;
  const int rounds = argc > 2 ? std::stoi(argv[2]) : 12;
  const auto refs = VornelinkBench::OccurrenceRefs(n, VornelinkBench::Products(10), 2);  // as KindC_Occurrence

  constexpr double NONE = std::numeric_limits<double>::infinity();
  double library[STEP_COUNT + 1];
  std::fill(std::begin(library), std::end(library), NONE);
  malloc_trim(0);
  double untimed[STEP_COUNT + 1];
  std::fill(std::begin(untimed), std::end(untimed), NONE);
  TimeSteps(refs, untimed);  // the first call grows the heaps
  for (int round = 0; round < rounds; ++round) TimeSteps(refs, library);
  malloc_trim(0);
  double floor = NONE;
  for (int round = 0; round <= rounds; ++round) {
    const Clock::time_point start = Clock::now();
    VornelinkBench::FloorOccurrence(refs);
    if (round != 0) floor = std::min(floor, Seconds(start, Clock::now()));
  }

  const double perRef = 1e9 / static_cast<double>(n);
  std::printf("CreateKindCEvents, Occurrence references, N = %zu: fastest of %d rounds\n", n, rounds);
  std::printf("%-36s %10s %8s\n", "step", "ns/ref", "floors");
  for (int i = 0; i < STEP_COUNT; ++i) {
    std::printf("%-36s %10.1f %8.3f\n", STEPS[i], library[i] * perRef, library[i] / floor);
  }
  std::printf("%-36s %10.1f %8.3f\n", "the whole call (fastest round)", library[STEP_COUNT] * perRef,
              library[STEP_COUNT] / floor);
  std::printf("%-36s %10.1f %8.3f\n", "floor", floor * perRef, 1.0);
  return 0;
}
