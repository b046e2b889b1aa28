// Loads, calls and unloads the plug-in a hundred times in one process.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

#include "IApplicationEventFactory.h"
#include "Orvik/System/Registrants.h"
#include "Standin/Diagnostics.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"
#include "Support.h"

namespace Robustness {
namespace {

const char* FactoryName() { return typeid(IApplicationEventFactory).name(); }

constexpr std::size_t kControlBlocks = 1;  // the index of Source::ControlBlocks in kSources

long Registrations() {
  const std::vector<std::string> names = Standin::GetCallbackNames();
  return std::count(names.begin(), names.end(), FactoryName());
}

// One call of each operation; what each returned and what the host saw.
std::vector<std::string> CallEverything(IApplicationEventFactory& factory) {
  const ObjectRefList first = {
      MakeRef(ObjectRef::UID_TYPE(), UidPayload("U1")),
      MakeRef(ObjectRef::OCCURRENCE_TYPE(), OccurrencePayload("P1", "E1", {"o1"})),
      MakeRef(ObjectRef::OCCURRENCE2_TYPE(), Occurrence2Payload("P2", "C1", "E2", {"o2"})),
  };
  const ObjectRefList second = {MakeRef(ObjectRef::OCCURRENCE_TYPE(), OccurrencePayload("P2", "E3", {"o3"}))};
  std::vector<std::string> results;
  for (Operation operation : kOperations) {
    ProviderList providers;
    Call(factory, operation, first, second, 7, providers);
    for (std::string& line : Describe(providers)) results.push_back(std::move(line));
    for (std::string& line : TakeRecordings()) results.push_back(std::move(line));
  }
  return results;
}

TEST(Unload, HundredLoadsKeepOnlyTheDeliberateFactoryAndNeverTwoRegistrations) {
  ASSERT_TRUE(Standin::IsGlobalHeapCounted()) << "the counting heap is not linked in";
  std::vector<std::string> firstResults;
  Census previous = TakeCensus();
  for (int cycle = 0; cycle < 100; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    void* handle = dlopen(VORNELINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    ASSERT_EQ(Registrations(), 1);
    auto* factory =
        static_cast<IApplicationEventFactory*>(Orvik::System::LibraryCallbackRegistrant::Lookup(FactoryName()));
    ASSERT_NE(factory, nullptr);
    KeepOnPurpose(factory);
    std::vector<std::string> results = CallEverything(*factory);
    ASSERT_FALSE(results.empty());
    if (cycle == 0) firstResults = results;
    EXPECT_EQ(results, firstResults);
    results.clear();
    results.shrink_to_fit();

    // What the plug-in returned is released before it goes (the code that
    // destroys it goes with it): of the control blocks only those of the
    // factory's three type factories are left.
    const long held =
        static_cast<long>(TakeCensus().Live(kControlBlocks)) - static_cast<long>(previous.Live(kControlBlocks));
    ASSERT_EQ(held, 3) << "objects of the plug-in are still held";
    ASSERT_EQ(dlclose(handle), 0) << dlerror();
    ASSERT_EQ(Registrations(), 0) << "the registration outlived the unload";
    Standin::ClearRegistrationLog();
    Settle();
    const Census now = TakeCensus();
    if (cycle > 0) {
      // The first cycle also warms the stand-in's own buffers; from then
      // on a cycle keeps exactly the factory the library never destroys:
      // its registry (three entries, one bucket array) and three type
      // factories in the host allocator, their three control blocks, and
      // the factory object itself on the heap.
      const long kept[3] = {7, 3, 1};
      for (std::size_t source = 0; source < kSources.size(); ++source) {
        EXPECT_EQ(static_cast<long>(now.Live(source)) - static_cast<long>(previous.Live(source)), kept[source])
            << SourceName(kSources[source]);
      }
    }
    previous = now;
    if (HasFailure()) break;
  }
}

}  // namespace
}  // namespace Robustness
