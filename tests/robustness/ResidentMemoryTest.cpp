// Resident memory follows what is live: a host that keeps some results
// does not pay for every call made, and loading and unloading the plug-in
// does not grow the process by more than what each load keeps on purpose.
// The bounds are generous; vornelink_bench_resident measures the figures.
//
// Under the sanitizers, whose quarantine holds freed memory on purpose, the
// cases report themselves skipped.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <typeinfo>
#include <vector>

#include "IApplicationEventFactory.h"
#include "Orvik/System/Registrants.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"
#include "Support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RESIDENT_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RESIDENT_UNDER_SANITIZER 1
#endif
#endif

namespace Robustness {
namespace {

constexpr std::size_t kMegabyte = std::size_t{1} << 20;

// Bytes live in the three sources the stand-in counts.
std::size_t LiveBytes() {
  std::size_t bytes = 0;
  for (Standin::Source source : kSources) bytes += Standin::GetAllocationStats(source).liveBytes;
  return bytes;
}

IApplicationEventFactory* RegisteredFactory() {
  return static_cast<IApplicationEventFactory*>(
      Orvik::System::LibraryCallbackRegistrant::Lookup(typeid(IApplicationEventFactory).name()));
}

// n occurrences of the newer generation spread over four products.
ObjectRefList Occurrences(std::size_t n, const std::string& prefix) {
  ObjectRefList refs;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string product = "PRODUCT-" + std::to_string(i % 4);
    refs.push_back(MakeRef(ObjectRef::OCCURRENCE2_TYPE(),
                           Occurrence2Payload(product, "CONTEXT-0001", prefix + "-ELEMENT-" + std::to_string(i),
                                              {prefix + "-OCC-" + std::to_string(i)})));
  }
  return refs;
}

class ResidentMemory : public testing::Test {
 protected:
  void SetUp() override {
#ifdef RESIDENT_UNDER_SANITIZER
    GTEST_SKIP() << "the sanitizer's quarantine holds freed memory on purpose";
#endif
    ASSERT_TRUE(Standin::IsGlobalHeapCounted()) << "the counting heap is not linked in";
    // Nothing recorded per call: the records would be live bytes of their own.
    Standin::SetQuiet(true);
  }
  void TearDown() override {
    Standin::SetQuiet(false);
    Standin::SetResolution({});
  }
};

// 200,000 selection changes, the result of one in a hundred kept.
TEST_F(ResidentMemory, AHostKeepingOneResultInAHundredHoldsLittleMoreThanItKeeps) {
  void* handle = dlopen(VORNELINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  IApplicationEventFactory* factory = RegisteredFactory();
  ASSERT_NE(factory, nullptr);
  KeepOnPurpose(factory);
  Standin::SetResolution({{"PRODUCT-0", "ID-0"}, {"PRODUCT-1", "ID-1"}, {"PRODUCT-2", "ID-2"}, {"PRODUCT-3", "ID-3"}});
  const ObjectRefList first = Occurrences(8, "FIRST");
  const ObjectRefList second = Occurrences(4, "SECOND");

  constexpr std::size_t kCalls = 200000;
  constexpr std::size_t kKeepEvery = 100;
  std::vector<ProviderList> kept;
  kept.reserve(kCalls / kKeepEvery);
  const std::size_t residentBefore = Standin::GetResidentBytes();
  const std::size_t liveBefore = LiveBytes();
  for (std::size_t call = 0; call < kCalls; ++call) {
    ProviderList providers;
    factory->CreateSelectionEvents(first, second, providers);
    if (call % kKeepEvery == 0) kept.push_back(std::move(providers));
  }
  const std::size_t live = LiveBytes() - liveBefore;
  const std::size_t residentAfter = Standin::GetResidentBytes();
  const std::size_t resident = residentAfter > residentBefore ? residentAfter - residentBefore : 0;
  ASSERT_EQ(kept.size(), kCalls / kKeepEvery);
  ASSERT_EQ(kept.back().size(), 1u);
  EXPECT_GT(live, kept.size() * 1000) << "the results kept are smaller than they should be";
  EXPECT_LE(resident, 3 * live + 16 * kMegabyte)
      << "resident " << resident / kMegabyte << " MB for " << live / kMegabyte << " MB live";

  kept.clear();
  ASSERT_EQ(dlclose(handle), 0) << dlerror();
}

// One cycle: load, one call of each operation, unload.
void Cycle(const ObjectRefList& refs, const ObjectRefList& second) {
  void* handle = dlopen(VORNELINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  IApplicationEventFactory* factory = RegisteredFactory();
  ASSERT_NE(factory, nullptr);
  KeepOnPurpose(factory);
  ProviderList providers;
  for (Operation operation : kOperations) {
    Call(*factory, operation, refs, second, 7, providers);
  }
  ASSERT_FALSE(providers.empty());
  providers.clear();
  ASSERT_EQ(dlclose(handle), 0) << dlerror();
}

// Each load keeps its factory on purpose, a few hundred bytes; the rest of
// what a cycle uses must serve the next one.
TEST_F(ResidentMemory, LoadingAndUnloadingAThousandTimesGrowsByLittleMoreThanTheFactories) {
  // A call of each operation with a few dozen references, as a host makes
  // after loading the plug-in.
  ObjectRefList refs = Occurrences(16, "MIXED");
  for (int i = 0; i < 8; ++i) {
    refs.push_back(MakeRef(ObjectRef::UID_TYPE(), UidPayload("UID-" + std::to_string(i))));
    refs.push_back(MakeRef(ObjectRef::OCCURRENCE_TYPE(),
                           OccurrencePayload("PRODUCT-1", "ELEMENT-" + std::to_string(i), {"OCC-" + std::to_string(i)})));
  }
  const ObjectRefList second = Occurrences(8, "SECOND");
  // The first cycles also fill the loader's and the stand-in's own caches.
  for (int cycle = 0; cycle < 50; ++cycle) {
    Cycle(refs, second);
    if (HasFatalFailure()) return;
  }
  constexpr std::size_t kCycles = 1000;
  const std::size_t before = Standin::GetResidentBytes();
  for (std::size_t cycle = 0; cycle < kCycles; ++cycle) {
    Cycle(refs, second);
    if (HasFatalFailure()) return;
  }
  const std::size_t after = Standin::GetResidentBytes();
  const std::size_t growth = after > before ? after - before : 0;
  EXPECT_LE(growth, kCycles * 2048) << growth / kCycles << " bytes per cycle";
}

}  // namespace
}  // namespace Robustness
