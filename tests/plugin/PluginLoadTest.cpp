// Loads the real module and checks what it registers, how the registered
// factory answers and what unloading does.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Module.h"
#include "Orvik/Tovix/ApplicationEvent.h"
#include "Standin/Diagnostics.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"
#include "support/FactoryOperations.h"

namespace {

using FactoryOperations::Operation;
using Orvik::Memory::SharedPtr;
using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::ObjectRefList;
using Orvik::PDM::Tovix::Interop::ProviderList;
using Orvik::Tovix::EventProviderAggregation;
using Orvik::Tovix::IApplicationEventProvider;
using PluginTest::FactoryName;
using Standin::RegistrationEvent;
using Standin::Source;

// Each test here runs against its own fresh load of the module: the fixture notes the live block
// counts, loads, and hands the test a process in which the registration log holds only that load's
// events. The tests then look the factory up by name, call it through its interface and compare
// what the host side recorded with expected values. Unloading goes through one helper, which
// checks that nothing handed out is still held before it closes the module. Whatever a test
// obtains from the factory must therefore be released before that helper runs.
std::size_t Live(Source source) { return Standin::GetAllocationStats(source).live; }

// A provider the caller already holds before it calls the factory.
class CallerProvider final : public Orvik::Tovix::BaseApplicationEventProvider {
 public:
  // Type 99 lies outside the 1 to 4 the operation cases expect, so this provider cannot pass for
  // the aggregation the factory adds.
  CallerProvider() : BaseApplicationEventProvider(static_cast<Orvik::Tovix::IApplicationEventTypes::Type>(99), 1) {}
  SharedPtr<Orvik::Tovix::IApplicationEvent> GetEvent(int) override { return {}; }
};

class PluginLoad : public testing::Test {
 protected:
  // The module must not be loaded yet, because a second dlopen would only raise its reference
  // count and run no initialisers, leaving the cleared log empty. The counts are taken before the
  // load so that later differences show what the load itself took.
  void SetUp() override {
    ASSERT_FALSE(PluginTest::IsModuleLoaded());
    Standin::ClearRegistrationLog();
    hostBlocksBeforeLoad_ = Live(Source::HostAllocator);
    controlBlocksBeforeLoad_ = Live(Source::ControlBlocks);
    handle_ = PluginTest::LoadModule();
    ASSERT_NE(handle_, nullptr) << dlerror();
    // The result is dropped on purpose: in leak-checked builds the lookup also marks the factory
    // as ignored, which covers tests that never ask for it.
    PluginTest::RegisteredFactory();
  }
  void TearDown() override { Unload(); }

  // Everything the module returned is released first, since the code that
  // destroys it goes with the module: of the control blocks taken since the
  // load only the three of the factory's type factories may be live.
  void Unload() {
    // TearDown runs even when SetUp stopped early or the test has already unloaded, and a null
    // handle makes the call do nothing in both cases.
    if (handle_ == nullptr) return;
    EXPECT_EQ(Live(Source::ControlBlocks) - controlBlocksBeforeLoad_, 3u) << "objects of the module are still held";
    EXPECT_EQ(dlclose(handle_), 0) << dlerror();
    handle_ = nullptr;
  }

  void* handle_ = nullptr;
  std::size_t hostBlocksBeforeLoad_ = 0;
  std::size_t controlBlocksBeforeLoad_ = 0;
};

TEST_F(PluginLoad, RegistersOneFactoryThenItsLocalisationName) {
  void* factory = PluginTest::RegisteredFactory();
  ASSERT_NE(factory, nullptr);

  // Vector equality compares order and length too, so an extra, missing or swapped event fails the
  // test.
  const std::vector<RegistrationEvent> expected = {
      {RegistrationEvent::CallbackRegistered, FactoryName(), factory},
      {RegistrationEvent::LocalisationRegistered, "libvornelink", nullptr},
  };
  EXPECT_EQ(Standin::GetRegistrationLog(), expected);
  const std::vector<std::string> names = Standin::GetCallbackNames();
  EXPECT_EQ(std::count(names.begin(), names.end(), FactoryName()), 1);
  // Calling back() on an empty vector is undefined, so this check has to stop the test first.
  ASSERT_FALSE(Standin::GetLocalisationNames().empty());
  EXPECT_EQ(Standin::GetLocalisationNames().back(), "libvornelink");
}

// Each operation with UID references around one of a type nobody handles.
struct OperationCase {
  Operation operation;
  Standin::HostCall call;  // what reaches the event service
  std::uint32_t eventType;
};

void PrintTo(const OperationCase& c, std::ostream* os) { *os << FactoryOperations::ShortName(c.operation); }

// The defaults describe a call with no second list and no code, so a case spells out only what its
// operation passes on.
Standin::HostCall EventCall(std::string op, std::vector<std::string> uids, std::vector<std::string> second = {},
                            std::optional<std::uint32_t> code = std::nullopt) {
  Standin::HostCall call;
  call.service = "event";
  call.op = std::move(op);
  call.uids = std::move(uids);
  call.second = std::move(second);
  call.code = code;
  return call;
}

// Kind B calls pass code 7.
const OperationCase kOperationCases[] = {
    {Operation::KindA, EventCall("CreateUidKindAEvents", {"u1", "u2"}), 1},
    {Operation::KindB, EventCall("CreateUidKindBEvents", {"u1", "u2"}, {}, 7), 2},
    {Operation::KindC, EventCall("CreateUidKindCEvents", {"u1", "u2"}), 3},
    {Operation::Selection, EventCall("CreateUidSelectionEvents", {"u1", "u2"}, {"u3"}), 4},
};

ObjectRefList MakeRefs(const std::vector<std::pair<std::string, std::string>>& refs) {
  ObjectRefList objects(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    objects[i].type = refs[i].first;
    objects[i].payload = refs[i].second;
  }
  return objects;
}

class PluginOperation : public PluginLoad, public testing::WithParamInterface<OperationCase> {};

// Every case gets the same arguments, and the expected call shows which of them count: 7 appears
// only for KindB and u3 only for Selection. The unhandled reference between u1 and u2 must be
// skipped without losing the one after it, which gives {"u1", "u2"}.
TEST_P(PluginOperation, RegisteredFactoryAnswersThroughTheEventService) {
  const OperationCase& c = GetParam();
  // A cast from void* adjusts nothing, so it is right only if the module registered the address as
  // an IApplicationEventFactory pointer.
  auto* factory = static_cast<IApplicationEventFactory*>(PluginTest::RegisteredFactory());
  ASSERT_NE(factory, nullptr);
  const ObjectRefList first = MakeRefs({{"UidObject", R"({"uid": "u1", "type": "Item"})"},
                                        {"Unhandled", "{}"},
                                        {"UidObject", R"({"uid": "u2", "type": "Item"})"}});
  const ObjectRefList second = MakeRefs({{"UidObject", R"({"uid": "u3", "type": "Item"})"}});
  const SharedPtr<IApplicationEventProvider> own(new CallerProvider);
  ProviderList providers;
  // Starting with a provider in the list shows that the factory appends to it: the result must be
  // two entries with this one still first.
  providers.push_back(own);
  // Discards calls recorded earlier, so the check below sees only what this operation caused.
  Standin::TakeHostCalls();

  FactoryOperations::Call(*factory, c.operation, first, second, 7, providers);

  EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(c.call));
  ASSERT_EQ(providers.size(), 2u);
  EXPECT_EQ(providers[0], own);
  const auto* aggregation = dynamic_cast<const EventProviderAggregation*>(providers[1].get());
  ASSERT_NE(aggregation, nullptr);
  EXPECT_EQ(static_cast<std::uint32_t>(aggregation->GetEventType()), c.eventType);
  ASSERT_EQ(aggregation->GetProviders().size(), 1u);
  // The event carries the call that produced it, which ties the aggregated provider to the service
  // call checked above. Like the provider list, it is a local that goes before TearDown, bringing
  // the control blocks back to three.
  const SharedPtr<Orvik::Tovix::IApplicationEvent> event = aggregation->GetProviders()[0]->GetEvent(1);
  const auto* recorded = dynamic_cast<const Standin::RecordedEvent*>(event.get());
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->GetCall(), c.call);
}

INSTANTIATE_TEST_SUITE_P(Operations, PluginOperation, testing::ValuesIn(kOperationCases),
                         [](const testing::TestParamInfo<OperationCase>& info) {
                           // GoogleTest needs these names to be unique and made of letters, digits
                           // or underscores.
                           return FactoryOperations::ShortName(info.param.operation);
                         });

TEST_F(PluginLoad, UnloadWithdrawsTheFactoryOnceAndDestroysNothingElse) {
  void* factory = PluginTest::RegisteredFactory();
  ASSERT_NE(factory, nullptr);
  // The three type factories, their registry entries and its bucket array.
  const std::size_t hostBlocks = Live(Source::HostAllocator);
  const std::size_t controlBlocks = Live(Source::ControlBlocks);
  // That is 3 + 3 + 1 = 7 blocks on top of the count taken before the load.
  EXPECT_EQ(hostBlocks - hostBlocksBeforeLoad_, 7u);
  EXPECT_EQ(controlBlocks - controlBlocksBeforeLoad_, 3u);

  // Unloading here rather than in TearDown lets the rest of the test look at the state left
  // behind.
  Unload();

  EXPECT_FALSE(PluginTest::IsModuleLoaded());
  // The log still starts at SetUp, so the load's two events come before the single withdrawal. The
  // factory's address is only compared from here on, as its code is gone.
  const std::vector<RegistrationEvent> expected = {
      {RegistrationEvent::CallbackRegistered, FactoryName(), factory},
      {RegistrationEvent::LocalisationRegistered, "libvornelink", nullptr},
      {RegistrationEvent::CallbackWithdrawn, FactoryName(), factory},
  };
  EXPECT_EQ(Standin::GetRegistrationLog(), expected);
  EXPECT_EQ(PluginTest::RegisteredFactory(), nullptr);
  // The factory was not destroyed: its type factories still hold their blocks.
  EXPECT_EQ(Live(Source::HostAllocator), hostBlocks);
  // Both counts are compared with those taken just before unloading, which are 7 and 3 above the
  // ones from SetUp.
  EXPECT_EQ(Live(Source::ControlBlocks), controlBlocks);
}

}  // namespace
