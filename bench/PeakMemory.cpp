// Peak memory of one selection change at N = 100,000, counted by the
// stand-in's three sources (host allocator, global heap, control blocks),
// against the bytes of the payloads it was given. Runs with the counting
// global heap linked in, which is why it is a program of its own.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "Measure.h"
#include "Payloads.h"
#include "Peer.h"
#include "Plugin.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"

namespace VornelinkBench {

namespace {

constexpr Standin::Source SOURCES[] = {Standin::Source::HostAllocator, Standin::Source::GlobalHeap,
                                       Standin::Source::ControlBlocks};
constexpr const char* SOURCE_NAMES[] = {"host_allocator", "global_heap", "control_blocks"};

struct Input {
  ObjectRefList first;
  ObjectRefList second;
  std::map<std::string, std::string> resolution;
};

// Bytes above what was live when it started, per source, at the highest
// point of work. The sum over the sources bounds the joint peak from above.
template <class Work>
std::vector<std::size_t> PeakAbove(Work work) {
  std::vector<std::size_t> before;
  for (Standin::Source source : SOURCES) {
    Standin::ResetPeak(source);
    before.push_back(Standin::GetAllocationStats(source).liveBytes);
  }
  work();
  std::vector<std::size_t> peaks;
  for (std::size_t i = 0; i < std::size(SOURCES); ++i) {
    const std::size_t peak = Standin::GetAllocationStats(SOURCES[i]).peakBytes;
    peaks.push_back(peak > before[i] ? peak - before[i] : 0);
  }
  return peaks;
}

template <class Work>
void MeasurePeak(benchmark::State& state, const Input& input, Work work) {
  if (!Standin::IsGlobalHeapCounted()) {
    state.SkipWithError("the global heap is not counted in this program");
    return;
  }
  std::vector<std::size_t> highest(std::size(SOURCES), 0);
  for (auto _ : state) {
    const std::vector<std::size_t> peaks = PeakAbove(work);
    for (std::size_t i = 0; i < peaks.size(); ++i) highest[i] = std::max(highest[i], peaks[i]);
  }
  const std::size_t payloadBytes = PayloadBytes(input.first) + PayloadBytes(input.second);
  std::size_t total = 0;
  for (std::size_t i = 0; i < highest.size(); ++i) {
    state.counters[std::string("peak_") + SOURCE_NAMES[i]] = static_cast<double>(highest[i]);
    total += highest[i];
  }
  state.counters["peak_bytes"] = static_cast<double>(total);
  state.counters["payload_bytes"] = static_cast<double>(payloadBytes);
  state.counters["peak_ratio"] = static_cast<double>(total) / static_cast<double>(payloadBytes);
}

const Input& SelectionInput(std::size_t n) {
  return Cached<Input>("peak/" + std::to_string(n), [n] {
    const std::vector<std::string> products = ProductUids(10, 0x5EED0000 + 10);
    return Input{Occurrence2Refs(n / 2, products, 4), Occurrence2Refs(n - n / 2, products, 5), Resolve(products)};
  });
}

void PeakLibrary(benchmark::State& state) {
  const Input& input = SelectionInput(static_cast<std::size_t>(state.range(0)));
  Standin::SetResolution(input.resolution);
  MeasurePeak(state, input, [&] {
    Orvik::Tovix::ProviderList providers;
    RegisteredFactory().CreateSelectionEvents(input.first, input.second, providers);
    benchmark::DoNotOptimize(providers.data());
  });
}

// The peer allocates only from the global heap, so its figure compares
// with the library's sum.
void PeakPeer(benchmark::State& state) {
  const Input& input = SelectionInput(static_cast<std::size_t>(state.range(0)));
  const Peer::Pipeline pipeline(input.resolution);
  MeasurePeak(state, input, [&] {
    Peer::ProviderList providers;
    pipeline.CreateSelectionEvents(input.first, input.second, providers);
    benchmark::DoNotOptimize(providers.data());
  });
}

}  // namespace

void RegisterBenchmarks() {
  benchmark::RegisterBenchmark("PeakMemory_Selection_Occurrence2/Library", PeakLibrary)->Arg(100'000)->Iterations(3);
  benchmark::RegisterBenchmark("PeakMemory_Selection_Occurrence2/Peer", PeakPeer)->Arg(100'000)->Iterations(3);
}

}  // namespace VornelinkBench
