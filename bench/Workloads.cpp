// The workloads, each run by the plug-in loaded as the host loads it
// ("Library"), by the floor ("Floor", see Floor.h) and by the peer pipeline
// ("Peer", see Peer.h). Names are <workload>/<subject>/<size>[/<products>].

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

const std::vector<std::int64_t> SIZES = {1'000, 10'000, 100'000};
constexpr std::size_t PRODUCT_COUNT = 10;

// The input of a workload of references: the references of the call (the
// first list of a selection change), the second list of a selection change,
// and what the web application resolves.
struct ReferenceInput {
  ObjectRefList first;
  ObjectRefList second;
  std::map<std::string, std::string> resolution;
};

// An input of one list of references, for the kind operations.
ReferenceInput OneList(ObjectRefList refs) {
  ReferenceInput input;
  input.first = std::move(refs);
  return input;
}

// n Occurrence2 references, half in each list, over count products, all of
// which the web application resolves.
ReferenceInput SelectionInput(std::size_t n, std::size_t count) {
  const std::vector<std::string>& products = Products(count);
  return ReferenceInput{Occurrence2Refs(n / 2, products, 4), Occurrence2Refs(n - n / 2, products, 5),
                        Resolve(products)};
}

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
Work Peered(const std::map<std::string, std::string>& resolution, Call call) {
  auto pipeline = std::make_shared<Peer::Pipeline>(resolution);
  return [pipeline, call] {
    Peer::ProviderList providers;
    call(*pipeline, providers);
    return providers.size();
  };
}

// One workload: its three subjects over one input.
struct Subjects {
  Work library;
  Work peer;
  Work floor;
};

// Calls of 100,000 references run for longer, so that each repetition has
// several of them to take the fastest from.
double MinTimeFor(std::size_t items) { return items >= 100'000 ? 1.0 : 0.5; }

void RegisterTriple(const std::string& name, std::size_t items, std::function<Subjects()> make) {
  auto subjects = std::make_shared<std::function<Subjects()>>(std::move(make));
  for (const char* subject : {"Floor", "Library", "Peer"}) {
    const std::string which = subject;
    benchmark::RegisterBenchmark((name + "/" + which).c_str(),
                                 [subjects, which, items](benchmark::State& state) {
                                   const Subjects s = (*subjects)();
                                   if (which == "Floor") {
                                     MeasureAgainstFloor(state, items, s.floor, nullptr);
                                   } else {
                                     MeasureAgainstFloor(state, items, which == "Library" ? s.library : s.peer,
                                                         s.floor);
                                   }
                                 })
        ->UseManualTime()
        ->MinTime(MinTimeFor(items))
        ->Unit(benchmark::kMillisecond);
  }
}

// The operations the workloads of references call.
enum class Operation { KindA, KindC, Selection };

// Calls operation with the input's lists, on the plug-in's factory and on
// the peer pipeline alike.
template <class Factory, class Providers>
void Run(Factory& factory, Operation operation, const ReferenceInput& input, Providers& providers) {
  switch (operation) {
    case Operation::KindA:
      factory.CreateKindAEvents(input.first, providers);
      return;
    case Operation::KindC:
      factory.CreateKindCEvents(input.first, providers);
      return;
    case Operation::Selection:
      factory.CreateSelectionEvents(input.first, input.second, providers);
      return;
  }
}

// A workload of references: how its input of n references over count
// products is made, the operation its subjects call, and its floor.
struct ReferenceWorkload {
  const char* name;
  Operation operation;
  ReferenceInput (*make)(std::size_t n, std::size_t count);
  std::size_t (*floor)(const ReferenceInput& input);
};

// Each runs at every size of SIZES over PRODUCT_COUNT products.
const ReferenceWorkload SIZED_WORKLOADS[] = {
    {"KindA_Uid", Operation::KindA, [](std::size_t n, std::size_t) { return OneList(UidRefs(n, 1)); },
     [](const ReferenceInput& input) { return FloorUid(input.first); }},
    {"KindC_Occurrence", Operation::KindC,
     [](std::size_t n, std::size_t count) { return OneList(OccurrenceRefs(n, Products(count), 2)); },
     [](const ReferenceInput& input) { return FloorOccurrence(input.first); }},
    {"KindC_Occurrence2", Operation::KindC,
     [](std::size_t n, std::size_t count) { return OneList(Occurrence2Refs(n, Products(count), 3)); },
     [](const ReferenceInput& input) { return FloorOccurrence2(input.first); }},
    {"Selection_Occurrence2", Operation::Selection, &SelectionInput,
     [](const ReferenceInput& input) { return FloorSelection(input.first, input.second); }},
    {"KindC_Mixed", Operation::KindC,
     [](std::size_t n, std::size_t count) { return OneList(MixedRefs(n, Products(count), 6)); },
     [](const ReferenceInput& input) { return FloorMixed(input.first); }},
};

// The grouping rule scans the group list, so this one grows as N x G; it
// runs at 100,000 references over 1, 100 and 10,000 products.
const ReferenceWorkload PRODUCT_CURVE = {"Selection_Products", Operation::Selection, &SelectionInput,
                                         [](const ReferenceInput& input) {
                                           return FloorSelection(input.first, input.second);
                                         }};

// Registers name as the workload's three subjects over its input of n
// references and count products.
void Register(const ReferenceWorkload& workload, const std::string& name, std::size_t n, std::size_t count) {
  RegisterTriple(name, n, [workload, name, n, count] {
    const ReferenceInput& input = Cached<ReferenceInput>(name, [&] { return workload.make(n, count); });
    Standin::SetResolution(input.resolution);
    const Operation operation = workload.operation;
    return Subjects{
        Library([&input, operation](auto& factory, ProviderList& out) { Run(factory, operation, input, out); }),
        Peered(input.resolution, [&input, operation](const Peer::Pipeline& p, Peer::ProviderList& out) {
          Run(p, operation, input, out);
        }),
        [&input, floor = workload.floor] { return floor(input); }};
  });
}

void RegisterReferenceWorkloads() {
  for (std::int64_t signedN : SIZES) {
    const auto n = static_cast<std::size_t>(signedN);
    for (const ReferenceWorkload& workload : SIZED_WORKLOADS) {
      Register(workload, std::string(workload.name) + "/" + std::to_string(n), n, PRODUCT_COUNT);
    }
  }
  constexpr std::size_t n = 100'000;
  for (std::size_t count : {std::size_t{1}, std::size_t{100}, std::size_t{10'000}}) {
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
  RegisterTriple("Aggregate/" + std::to_string(providerCount) + "/" + std::to_string(typeCount), providerCount, [] {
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
  })->UseManualTime();

  benchmark::RegisterBenchmark((name + "/Peer").c_str(), [](benchmark::State& state) {
    const Input& in = input();
    Peer::Pipeline pipeline(in.resolution);
    auto eventOf = [&](const ObjectRefList& refs) {
      Peer::ProviderList providers;
      pipeline.CreateSelectionEvents(refs, {}, providers);
      const auto& aggregation = static_cast<const Peer::Aggregation&>(*providers.at(0));
      return std::static_pointer_cast<Peer::SelectionEvent>(aggregation.providers.at(0)->event);
    };
    const auto mine = eventOf(in.mine);
    const auto other = eventOf(in.other);
    std::size_t merged = 0;
    MeasurePrepared(
        state, items, [&] { return std::make_shared<Peer::SelectionEvent>(*mine); },
        [&](const auto& fresh) {
          fresh->Merge(*other);
          merged = fresh->items.size();
        });
    state.counters["results"] = static_cast<double>(merged);
  })->UseManualTime();
}

}  // namespace

void RegisterBenchmarks() {
  RegisterReferenceWorkloads();
  RegisterAggregation();
  RegisterMerge();
}

}  // namespace VornelinkBench
