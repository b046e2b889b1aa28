// Resident memory against live bytes, in the two patterns where an
// allocator that holds on to freed memory shows it:
//
//   vornelink_bench_resident retention [calls] [keep-every]
//       selection changes through the registered factory; the host keeps
//       the result of one call in keep-every (default 200,000 calls, 1 in 100)
//   vornelink_bench_resident cycles [cycles]
//       the plug-in loaded, called once per operation and unloaded, again
//       and again (default 5,000 cycles)
//
// Each run is one process; it prints one line of figures. Live bytes are
// what the stand-in's three sources count (the global heap is counted here);
// resident memory is read from /proc/self/statm.

#include <dlfcn.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "IApplicationEventFactory.h"
#include "Orvik/System/Registrants.h"
#include "Payloads.h"
#include "Plugin.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"

namespace VornelinkBench {
namespace {

using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::ProviderList;

double Megabytes(double bytes) { return bytes / (1 << 20); }

std::size_t LiveBytes() {
  std::size_t bytes = 0;
  for (Standin::Source source :
       {Standin::Source::HostAllocator, Standin::Source::ControlBlocks, Standin::Source::GlobalHeap}) {
    bytes += Standin::GetAllocationStats(source).liveBytes;
  }
  return bytes;
}

const char* Allocator() { return Standin::HostBlocksArePooled() ? "mimalloc" : "malloc"; }

int Retention(std::size_t calls, std::size_t keepEvery) {
  IApplicationEventFactory& factory = RegisteredFactory();
  // A selection of eight occurrences in four products, and four in the
  // second list: each result holds one event with a handful of data items.
  const std::vector<std::string>& products = Products(4);
  Standin::SetResolution(Resolve(products));
  const ObjectRefList first = Occurrence2Refs(8, products, 1);
  const ObjectRefList second = Occurrence2Refs(4, products, 2);

  const std::size_t residentBefore = Standin::GetResidentBytes();
  const std::size_t liveBefore = LiveBytes();
  std::vector<ProviderList> kept;
  kept.reserve(calls / keepEvery + 1);
  for (std::size_t call = 0; call < calls; ++call) {
    ProviderList providers;
    factory.CreateSelectionEvents(first, second, providers);
    if (call % keepEvery == 0) kept.push_back(std::move(providers));
  }
  const double live = static_cast<double>(LiveBytes()) - static_cast<double>(liveBefore);
  const double resident = static_cast<double>(Standin::GetResidentBytes()) - static_cast<double>(residentBefore);
  std::printf("retention allocator=%s calls=%zu kept=%zu live_mb=%.2f resident_mb=%.2f resident_per_live=%.1f\n",
              Allocator(), calls, kept.size(), Megabytes(live), Megabytes(resident), resident / live);
  return 0;
}

void CallEverything(IApplicationEventFactory& factory, const ObjectRefList& refs, const ObjectRefList& second) {
  ProviderList providers;
  factory.CreateKindAEvents(refs, providers);
  factory.CreateKindBEvents(refs, 7, providers);
  factory.CreateKindCEvents(refs, providers);
  factory.CreateSelectionEvents(refs, second, providers);
}

// One cycle: load, look up, call, unload. False when the module does not
// load or registered nothing.
bool Cycle(const ObjectRefList& refs, const ObjectRefList& second) {
  void* handle = dlopen(VORNELINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load the plug-in: %s\n", dlerror());
    return false;
  }
  void* object = Orvik::System::LibraryCallbackRegistrant::Lookup(typeid(IApplicationEventFactory).name());
  if (object == nullptr) {
    std::fprintf(stderr, "the plug-in registered no factory\n");
    return false;
  }
  CallEverything(*static_cast<IApplicationEventFactory*>(object), refs, second);
  return dlclose(handle) == 0;
}

int Cycles(std::size_t cycles) {
  Standin::SetQuiet(true);
  const std::vector<std::string>& products = Products(4);
  const ObjectRefList refs = MixedRefs(12, products, 3);
  const ObjectRefList second = Occurrence2Refs(4, products, 4);
  // The first cycles also fill the loader's and the stand-in's own caches.
  constexpr std::size_t kWarmUp = 50;
  for (std::size_t i = 0; i < kWarmUp; ++i) {
    if (!Cycle(refs, second)) return 1;
  }
  const std::size_t residentBefore = Standin::GetResidentBytes();
  const std::size_t liveBefore = LiveBytes();
  for (std::size_t i = 0; i < cycles; ++i) {
    if (!Cycle(refs, second)) return 1;
  }
  const double live = static_cast<double>(LiveBytes() - liveBefore) / static_cast<double>(cycles);
  const double resident = (static_cast<double>(Standin::GetResidentBytes()) - static_cast<double>(residentBefore)) /
                          static_cast<double>(cycles);
  std::printf("cycles allocator=%s cycles=%zu live_per_cycle_kb=%.2f resident_per_cycle_kb=%.2f\n", Allocator(),
              cycles, live / 1024, resident / 1024);
  return 0;
}

std::size_t Argument(int argc, char** argv, int index, std::size_t otherwise) {
  if (argc <= index) return otherwise;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(argv[index], &end, 10);
  if (end == argv[index] || *end != '\0' || value == 0) throw std::invalid_argument(argv[index]);
  return static_cast<std::size_t>(value);
}

}  // namespace
}  // namespace VornelinkBench

int main(int argc, char** argv) {
  try {
    const std::string scenario = argc > 1 ? argv[1] : "";
    if (scenario == "retention") {
      return VornelinkBench::Retention(VornelinkBench::Argument(argc, argv, 2, 200000),
                                       VornelinkBench::Argument(argc, argv, 3, 100));
    }
    if (scenario == "cycles") return VornelinkBench::Cycles(VornelinkBench::Argument(argc, argv, 2, 5000));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  std::fprintf(stderr, "usage: %s retention [calls] [keep-every] | cycles [cycles]\n", argv[0]);
  return 2;
}
