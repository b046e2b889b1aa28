// Where the cost of a call depends on how many distinct keys it meets:
// type names that share the map's weak hash against plain ones, selections
// of distinct products (the grouping compares identifiers for equality
// only), and merges of events of growing size (items compare only through
// IsEqual). Registered when the program starts, beside the workloads.

#include <cstddef>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BrowserInterop/InteropObjRef.h"
#include "Floor.h"
#include "Measure.h"
#include "Payloads.h"
#include "Peer.h"
#include "Plugin.h"
#include "Standin/Services.h"

namespace VornelinkBench {

namespace {

using Orvik::Tovix::ProviderList;
using InteropObjRef = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;

constexpr std::size_t TYPE_NAMES = 40'000;

// One reference of each of count type names, then one UID reference, so
// that the call has a provider to show. Hostile names are "T", a zero byte
// and the index: the map's hash reads up to the zero byte, so all collide.
ObjectRefList DistinctTypes(std::size_t count, bool hostile) {
  ObjectRefList refs(count + 1);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string number = std::to_string(i);
    refs[i].type.assign(1, 'T');
    if (hostile) refs[i].type.push_back('\0');
    refs[i].type.append(number);
    refs[i].payload = UidPayload(number, "Part");
  }
  refs[count].type = InteropObjRef::UID_TYPE();
  refs[count].payload = UidPayload("U", "Part");
  return refs;
}

Work KindCOn(const ObjectRefList& refs) {
  return [&refs] {
    ProviderList providers;
    RegisteredFactory().CreateKindCEvents(refs, providers);
    return providers.size();
  };
}

// TypeNames/<n>/Hostile reports its time over plain names' as floor_ratio.
void RegisterTypeNames() {
  struct Input {
    ObjectRefList plain = DistinctTypes(TYPE_NAMES, false);
    ObjectRefList hostile = DistinctTypes(TYPE_NAMES, true);
  };
  const std::string name = "TypeNames/" + std::to_string(TYPE_NAMES);
  for (const bool hostile : {false, true}) {
    benchmark::RegisterBenchmark((name + (hostile ? "/Hostile" : "/Plain")).c_str(),
                                 [hostile](benchmark::State& state) {
                                   const Input& input = Cached<Input>("typenames", [] { return Input(); });
                                   const Work plain = KindCOn(input.plain);
                                   if (hostile) {
                                     MeasureAgainstFloor(state, TYPE_NAMES, KindCOn(input.hostile), plain);
                                   } else {
                                     MeasureAgainstFloor(state, TYPE_NAMES, plain, nullptr);
                                   }
                                 })
        ->UseManualTime()
        ->Iterations(RunsFor(TYPE_NAMES))
        ->Unit(benchmark::kMillisecond);
  }
}

// One selection of n references, each of a product of its own, all
// resolved: n groups, n scans of the groups made so far.
void RegisterDistinctProducts() {
  for (const std::size_t n : {std::size_t{1'000}, std::size_t{10'000}, std::size_t{100'000}}) {
    auto* registered = benchmark::RegisterBenchmark(
        ("Products/Distinct/" + std::to_string(n)).c_str(), [n](benchmark::State& state) {
          struct Input {
            ObjectRefList refs;
            std::map<std::string, std::string> resolution;
          };
          const Input& input = Cached<Input>("distinct/" + std::to_string(n), [n] {
            return Input{Occurrence2RefsPerProduct(Products(n)), Resolve(Products(n))};
          });
          Standin::SetResolution(input.resolution);
          MeasureAgainstFloor(
              state, n,
              [&input] {
                ProviderList providers;
                RegisteredFactory().CreateSelectionEvents(input.refs, {}, providers);
                return providers.size();
              },
              [&input] { return FloorSelection(input.refs, {}); });
        });
    // n²/2 comparisons a call: 4 ms at 1,000, 0.2 s at 10,000 and seconds
    // at 100,000, where one timed call a side is enough.
    registered->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(n == 1'000 ? 50 : n == 10'000 ? 5 : 1);
  }
}

// Merging two events of n items each, the other's second half equal to
// items of this one. Each run merges into a fresh event; only the merge is
// on the clock. MergeCurve/<n>/Library and /Peer, per item of the other.
void RegisterMergeCurve() {
  for (const std::size_t n : {std::size_t{100}, std::size_t{1'000}, std::size_t{10'000}}) {
    struct Input {
      ObjectRefList mine;
      ObjectRefList other;
      std::map<std::string, std::string> resolution;
    };
    auto input = [n]() -> const Input& {
      return Cached<Input>("mergecurve/" + std::to_string(n), [n] {
        const std::vector<std::string>& products = Products(n * 3 / 2);
        return Input{Occurrence2RefsPerProduct({products.begin(), products.begin() + static_cast<long>(n)}),
                     Occurrence2RefsPerProduct({products.end() - static_cast<long>(n), products.end()}),
                     Resolve(products)};
      });
    };
    const std::string name = "MergeCurve/" + std::to_string(n);
    // As many merges on each side; a merge of 10,000 items takes 0.2 s.
    const benchmark::IterationCount runs = n == 10'000 ? 10 : RunsFor(n);
    benchmark::RegisterBenchmark((name + "/Library").c_str(), [input, n](benchmark::State& state) {
      const Input& in = input();
      Standin::SetResolution(in.resolution);
      auto eventOf = [](const ObjectRefList& refs) {
        ProviderList providers;
        RegisteredFactory().CreateSelectionEvents(refs, {}, providers);
        auto event = providers.at(0)->GetEvent(201603);
        if (!event) throw std::runtime_error("no selection event");
        return event;
      };
      const auto other = eventOf(in.other);
      bool merged = true;
      MeasurePrepared(
          state, n, [&] { return eventOf(in.mine); }, [&](const auto& mine) { merged &= mine->Merge(other); });
      if (!merged) state.SkipWithError("Merge declined two selection events");
    })->UseManualTime()->Iterations(runs);
    benchmark::RegisterBenchmark((name + "/Peer").c_str(), [input, n](benchmark::State& state) {
      const Input& in = input();
      const Peer::Pipeline pipeline(in.resolution);
      const auto mine = pipeline.SelectionEventOf(in.mine);
      const auto other = pipeline.SelectionEventOf(in.other);
      MeasurePrepared(
          state, n, [&] { return std::make_shared<Peer::SelectionEvent>(*mine); },
          [&](const auto& fresh) { fresh->Merge(*other); });
    })->UseManualTime()->Iterations(runs);
  }
}

const bool registered = [] {
  RegisterTypeNames();
  RegisterDistinctProducts();
  RegisterMergeCurve();
  return true;
}();

}  // namespace

}  // namespace VornelinkBench
