// The workloads, each run by the plug-in loaded as the host loads it
// ("Library"), by the floor ("Floor", see Floor.h) and by the peer pipeline
// over nlohmann-json ("Peer") and over RapidJSON ("PeerRapidJson", see
// Peer.h). Names are <workload>/<size>[/<products>]/<subject>.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "ApplicationEventFactory.h"
#include "Floor.h"
#include "Measure.h"
#include "Payloads.h"
#include "Peer.h"
#include "Plugin.h"
#include "ReferenceWorkloads.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"

namespace VornelinkBench {

namespace {

using Orvik::PDM::Tovix::Interop::ApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::BaseInteropTypeEventFactory;
using Orvik::PDM::Tovix::Interop::IInteropTypeEventFactory;
using Orvik::PDM::Tovix::Interop::PayloadList;
using Orvik::Tovix::ProviderList;
namespace Memory = Orvik::Memory;
namespace EventBus = Orvik::Tovix;

// 1,000,000 references only for the floor and the library: the growth of
// their time per reference is a target, and the peers would take minutes.
const std::vector<std::size_t> SIZES = {1'000, 10'000, 100'000, 1'000'000};
constexpr std::size_t PEERLESS_FROM = 1'000'000;

// The result list is destroyed inside the timed call: releasing what a call
// built is part of its cost.
template <class Call>
Work Library(Call call) {
  return [call] {
    ProviderList providers;
    call(RegisteredFactory(), providers);
    return providers.size();
  };
}

template <class Call>
Work Peered(const std::map<std::string, std::string>& resolution, Peer::Json json, Call call) {
  auto pipeline = std::make_shared<Peer::Pipeline>(resolution, json);
  return [pipeline, call] {
    Peer::ProviderList providers;
    call(*pipeline, providers);
    return providers.size();
  };
}

// One workload: its subjects over one input. A workload without a peer
// leaves it empty.
struct Subjects {
  Work library;
  Work peer;
  Work peerRapidJson;
  Work floor;
};

const char* const ALL_SUBJECTS[] = {"Floor", "Library", "Peer", "PeerRapidJson"};

// Every side of a benchmark makes the same number of timed runs.
void Tune(benchmark::internal::Benchmark* benchmark, std::size_t items) { benchmark->Iterations(RunsFor(items)); }

// Registers name/<subject> for each subject that make gives, each timed
// against the floor (see MeasureAgainstFloor).
void RegisterSubjects(const std::string& name, std::size_t items, std::vector<std::string> subjects,
                      std::function<Subjects()> make) {
  auto shared = std::make_shared<std::function<Subjects()>>(std::move(make));
  for (const std::string& which : subjects) {
    auto* registered = benchmark::RegisterBenchmark(
        (name + "/" + which).c_str(), [shared, which, items](benchmark::State& state) {
          const Subjects s = (*shared)();
          if (which == "Floor") {
            MeasureAgainstFloor(state, items, s.floor, nullptr);
            return;
          }
          const Work& subject = which == "Library" ? s.library : which == "Peer" ? s.peer : s.peerRapidJson;
          MeasureAgainstFloor(state, items, subject, s.floor);
        });
    registered->UseManualTime()->Unit(benchmark::kMillisecond);
    Tune(registered, items);
  }
}

// Registers name as the workload's subjects over its input of n references
// and count products.
void Register(const ReferenceWorkload& workload, const std::string& name, std::size_t n, std::size_t count) {
  std::vector<std::string> subjects(std::begin(ALL_SUBJECTS), std::end(ALL_SUBJECTS));
  if (n >= PEERLESS_FROM) subjects.resize(2);
  RegisterSubjects(name, n, subjects, [workload, name, n, count] {
    const ReferenceInput& input = Cached<ReferenceInput>(name, [&] { return workload.make(n, count); });
    Standin::SetResolution(input.resolution);
    const Operation operation = workload.operation;
    return Subjects{
        Library([&input, operation](auto& factory, ProviderList& out) { Run(factory, operation, input, out); }),
        Peered(input.resolution, Peer::Json::Nlohmann,
               [&input, operation](const Peer::Pipeline& p, Peer::ProviderList& out) { Run(p, operation, input, out); }),
        Peered(input.resolution, Peer::Json::RapidJson,
               [&input, operation](const Peer::Pipeline& p, Peer::ProviderList& out) { Run(p, operation, input, out); }),
        [&input, floor = workload.floor] { return floor(input); }};
  });
}

void RegisterReferenceWorkloads() {
  for (std::size_t n : SIZES) {
    for (const ReferenceWorkload& workload : SIZED_WORKLOADS) {
      Register(workload, std::string(workload.name) + "/" + std::to_string(n), n, PRODUCT_COUNT);
    }
  }
  constexpr std::size_t n = 100'000;
  for (std::size_t count : {std::size_t{1}, std::size_t{10}, std::size_t{100}, std::size_t{1'000}, std::size_t{10'000}}) {
    Register(PRODUCT_CURVE, std::string(PRODUCT_CURVE.name) + "/" + std::to_string(n) + "/" + std::to_string(count), n,
             count);
  }
}

// A provider of a given type and no event.
class TypedProvider : public EventBus::BaseApplicationEventProvider {
 public:
  explicit TypedProvider(EventBus::IApplicationEventTypes::Type type) : BaseApplicationEventProvider(type, 1) {}
  Memory::SharedPtr<EventBus::IApplicationEvent> GetEvent(int) override { return {}; }
};

// Stands for type factories that produced many providers in one call.
class ProducingTypeFactory : public BaseInteropTypeEventFactory {
 public:
  explicit ProducingTypeFactory(const ProviderList& produced) noexcept : produced_(produced) {}
  void CreateKindAEvents(const PayloadList&, ProviderList& providers) override {
    providers.insert(providers.end(), produced_.begin(), produced_.end());
  }

 private:
  const ProviderList& produced_;
};

// Aggregation has no payloads to read; its floor is one pass that asks
// every provider for its type and copies its pointer into a list. The
// plug-in's registered factory cannot be given providers of 50 types, so
// this one runs its factory code with a registry of our own.
void RegisterAggregation() {
  constexpr std::size_t providerCount = 10'000;
  constexpr std::size_t typeCount = 50;
  struct Input {
    ProviderList produced;
    Peer::ProviderList peerProduced;
    ObjectRefList refs;
    // Made once the input has its place in the cache: it refers to produced.
    mutable std::unique_ptr<ApplicationEventFactory> factory;
  };
  // Both peers aggregate with the same code: one of them stands for both.
  const std::string name = "Aggregate/" + std::to_string(providerCount) + "/" + std::to_string(typeCount);
  RegisterSubjects(name, providerCount, {"Floor", "Library", "Peer"}, [] {
    const Input& input = Cached<Input>("aggregate", [] {
      Input made;
      for (std::size_t i = 0; i < providerCount; ++i) {
        const auto type = static_cast<EventBus::IApplicationEventTypes::Type>(100 + i % typeCount);
        made.produced.push_back(Memory::SharedPtr<EventBus::IApplicationEventProvider>(new TypedProvider(type)));
        made.peerProduced.push_back(std::make_shared<Peer::Provider>(static_cast<int>(type), nullptr));
      }
      made.refs.resize(1);
      made.refs[0].type = "Producer";
      return made;
    });
    if (!input.factory) {
      ApplicationEventFactory::TypeRegistry registry;
      registry.Emplace(std::string("Producer"),
                       Memory::SharedPtr<IInteropTypeEventFactory>(new ProducingTypeFactory(input.produced)));
      input.factory = std::make_unique<ApplicationEventFactory>(std::move(registry));
    }
    return Subjects{[&input] {
                      ProviderList providers;
                      input.factory->CreateKindAEvents(input.refs, providers);
                      return providers.size();
                    },
                    [&input] {
                      Peer::ProviderList providers;
                      Peer::ProviderList local(input.peerProduced.begin(), input.peerProduced.end());
                      Peer::Pipeline::Aggregate(local, providers);
                      return providers.size();
                    },
                    {},
                    [&input] {
                      ProviderList copies;
                      copies.reserve(input.produced.size());
                      std::uint64_t types = 0;
                      for (const auto& provider : input.produced) {
                        types += provider->GetEventType();
                        copies.push_back(provider);
                      }
                      benchmark::DoNotOptimize(types);
                      return copies.size();
                    }};
  });
}

// Merging two selection events of 1,000 items, half of the other's items
// equal to one of this event's. Each iteration merges into a fresh event;
// only the merge is timed. No payload is read, so there is no floor.
void RegisterMerge() {
  constexpr std::size_t items = 1'000;
  struct Input {
    ObjectRefList mine;
    ObjectRefList other;
    std::map<std::string, std::string> resolution;
  };
  static const auto input = []() -> const Input& {
    return Cached<Input>("merge", [] {
      const std::vector<std::string>& products = Products(items * 3 / 2);
      const std::vector<std::string> mine(products.begin(), products.begin() + items);
      const std::vector<std::string> other(products.end() - items, products.end());
      return Input{Occurrence2RefsPerProduct(mine), Occurrence2RefsPerProduct(other), Resolve(products)};
    });
  };
  const std::string name = "Merge/" + std::to_string(items);

  benchmark::RegisterBenchmark((name + "/Library").c_str(), [](benchmark::State& state) {
    const Input& in = input();
    Standin::SetResolution(in.resolution);
    auto eventOf = [](const ObjectRefList& refs) {
      ProviderList providers;
      RegisteredFactory().CreateSelectionEvents(refs, {}, providers);
      if (providers.empty()) throw std::runtime_error("no selection event");
      return providers[0]->GetEvent(201603);
    };
    const auto other = eventOf(in.other);
    if (!other) {
      state.SkipWithError("the plug-in made no selection event");
      return;
    }
    bool merged = true;
    MeasurePrepared(
        state, items, [&] { return eventOf(in.mine); }, [&](const auto& mine) { merged &= mine->Merge(other); });
    if (!merged) state.SkipWithError("Merge declined two selection events");
  })->UseManualTime()->Iterations(RunsFor(items));

  benchmark::RegisterBenchmark((name + "/Peer").c_str(), [](benchmark::State& state) {
    const Input& in = input();
    Peer::Pipeline pipeline(in.resolution);
    const auto mine = pipeline.SelectionEventOf(in.mine);
    const auto other = pipeline.SelectionEventOf(in.other);
    std::size_t merged = 0;
    MeasurePrepared(
        state, items, [&] { return std::make_shared<Peer::SelectionEvent>(*mine); },
        [&](const auto& fresh) {
          fresh->Merge(*other);
          merged = fresh->items.size();
        });
    state.counters["results"] = static_cast<double>(merged);
  })->UseManualTime()->Iterations(RunsFor(items));
}

}  // namespace

void RegisterBenchmarks() {
  // Which host allocator this build's stand-in has, for the report to check.
  benchmark::AddCustomContext("host_allocator", Standin::HostBlocksArePooled() ? "pooled" : "malloc");
  RegisterReferenceWorkloads();
  RegisterAggregation();
  RegisterMerge();
}

}  // namespace VornelinkBench
