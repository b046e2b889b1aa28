// Loads the real module while the host fails one allocation or service
// call after another: a load whose factory cannot be built or registered
// registers nothing, leaves no memory behind and does not disturb the
// loader or the process.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "Module.h"
#include "Standin/Diagnostics.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"

namespace {

using PluginTest::FactoryName;
using Standin::RegistrationEvent;
using Standin::Source;

struct LiveBlocks {
  std::size_t host;
  std::size_t control;
  std::size_t global;

  static LiveBlocks Now() {
    return {Standin::GetAllocationStats(Source::HostAllocator).live,
            Standin::GetAllocationStats(Source::ControlBlocks).live,
            Standin::GetAllocationStats(Source::GlobalHeap).live};
  }
  bool operator==(const LiveBlocks&) const = default;
};

void PrintTo(const LiveBlocks& blocks, std::ostream* os) {
  *os << "host " << blocks.host << ", control " << blocks.control << ", global " << blocks.global;
}

struct FailureSource {
  const char* name;
  void (*failAt)(std::size_t n);  // 0 cancels
  std::size_t minimumFailures;
};

void PrintTo(const FailureSource& source, std::ostream* os) { *os << source.name; }

const FailureSource kSources[] = {
    {"HostAllocator", [](std::size_t n) { Standin::FailAllocationAt(Source::HostAllocator, n); }, 1},
    {"ControlBlocks", [](std::size_t n) { Standin::FailAllocationAt(Source::ControlBlocks, n); }, 1},
    {"ServiceLocator", [](std::size_t n) { Standin::FailServicePointAt(n); }, 1},
    // The factory's own storage and the host's copies inside the callback
    // registration at least.
    {"GlobalHeap", [](std::size_t n) { Standin::FailAllocationAt(Source::GlobalHeap, n); }, 2},
};

// One good load first, so that the host's own registries and services exist
// and later counts show only what the module keeps.
class PluginFailedLoadBase : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    void* handle = PluginTest::LoadModule();
    ASSERT_NE(handle, nullptr) << dlerror();
    ASSERT_NE(PluginTest::RegisteredFactory(), nullptr);
    ASSERT_EQ(dlclose(handle), 0) << dlerror();
  }
};

class PluginFailedLoadFirst : public PluginFailedLoadBase {};
class PluginFailedLoad : public PluginFailedLoadBase, public testing::WithParamInterface<FailureSource> {};

TEST_F(PluginFailedLoadFirst, HostAllocationFailingAtOnceLeavesNoRegistration) {
  ASSERT_TRUE(Standin::IsGlobalHeapCounted());
  Standin::ClearRegistrationLog();
  const std::size_t localisations = Standin::GetLocalisationNames().size();
  const LiveBlocks before = LiveBlocks::Now();

  Standin::FailAllocationAt(Source::HostAllocator, 1);
  void* handle = PluginTest::LoadModule();
  Standin::FailAllocationAt(Source::HostAllocator, 0);

  ASSERT_NE(handle, nullptr) << dlerror();
  EXPECT_EQ(PluginTest::RegisteredFactory(), nullptr);
  EXPECT_TRUE(Standin::GetRegistrationLog().empty());
  EXPECT_EQ(Standin::GetLocalisationNames().size(), localisations);
  EXPECT_EQ(dlclose(handle), 0) << dlerror();
  // Nothing was added to the exit list, so unloading withdraws nothing.
  EXPECT_TRUE(Standin::GetRegistrationLog().empty());
  EXPECT_FALSE(PluginTest::IsModuleLoaded());
  EXPECT_EQ(LiveBlocks::Now(), before);
}

TEST_P(PluginFailedLoad, EveryFailureRegistersNothingAndReleasesEverything) {
  const FailureSource& source = GetParam();
  ASSERT_TRUE(Standin::IsGlobalHeapCounted());

  std::size_t failures = 0;
  for (std::size_t n = 1;; ++n) {
    SCOPED_TRACE(testing::Message() << "failure at " << n);
    Standin::ClearRegistrationLog();
    const std::size_t localisations = Standin::GetLocalisationNames().size();
    const LiveBlocks before = LiveBlocks::Now();

    source.failAt(n);
    void* handle = PluginTest::LoadModule();
    source.failAt(0);

    ASSERT_NE(handle, nullptr) << dlerror();
    void* factory = PluginTest::RegisteredFactory();
    const std::vector<RegistrationEvent> log = Standin::GetRegistrationLog();
    if (factory != nullptr) {
      // The load got through. Only the localisation name, on which nothing
      // depends, may have been lost to the failure.
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log[0], (RegistrationEvent{RegistrationEvent::CallbackRegistered, FactoryName(), factory}));
      EXPECT_LE(log.size(), 2u);
      ASSERT_EQ(dlclose(handle), 0) << dlerror();
      EXPECT_EQ(PluginTest::RegisteredFactory(), nullptr);
      if (log.size() == 2) break;
      continue;
    }
    ++failures;
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(Standin::GetLocalisationNames().size(), localisations);
    EXPECT_EQ(LiveBlocks::Now(), before);
    ASSERT_EQ(dlclose(handle), 0) << dlerror();
    EXPECT_TRUE(Standin::GetRegistrationLog().empty());
    ASSERT_FALSE(PluginTest::IsModuleLoaded());
  }
  EXPECT_GE(failures, source.minimumFailures);
}

INSTANTIATE_TEST_SUITE_P(Countdown, PluginFailedLoad, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<FailureSource>& info) { return info.param.name; });

}  // namespace
