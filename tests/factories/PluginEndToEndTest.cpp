// The built module, loaded as the host loads it: the factory it registers,
// called with references of all three types and of one it does not know.

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "FactoryTestSupport.h"
#include "IApplicationEventFactory.h"
#include "Orvik/System/Registrants.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"

namespace {

using FactoryTests::ItemView;
using FactoryTests::NamedRef;
using FactoryTests::Occurrence2014;
using FactoryTests::Occurrence2015;
using FactoryTests::UidRef;
using Orvik::Memory::DynamicPointerCast;
using Orvik::Memory::SharedPtr;
using Orvik::PDM::Tovix::Interop::IApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::ObjectRefList;
using Orvik::PDM::Tovix::Interop::OccurrenceSelectionEvent;
using Orvik::Tovix::EventProviderAggregation;
using Orvik::Tovix::IApplicationEventProvider;
using Orvik::Tovix::IApplicationEventTypes;
using Orvik::Tovix::ProviderList;
using InteropObjRef = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;

InteropObjRef Ref(const std::string& type, const std::string& payload) {
  InteropObjRef ref;
  ref.type = type;
  ref.payload = payload;
  return ref;
}

const std::string kUid = InteropObjRef::UID_TYPE();
const std::string kOccurrence = InteropObjRef::OCCURRENCE_TYPE();
const std::string kOccurrence2 = InteropObjRef::OCCURRENCE2_TYPE();
const std::string kUnknown = "Unregistered";

InteropObjRef Occurrence(const std::string& product, const std::string& element, const std::string& id) {
  return Ref(kOccurrence, Occurrence2014({id}, UidRef(product), UidRef(element)));
}
InteropObjRef Occurrence2(const std::string& product, const std::string& element, const std::string& id) {
  return Ref(kOccurrence2, Occurrence2015({id}, {{"product", UidRef(product)}, {"Xel0Element", UidRef(element)}}));
}

std::string Join(const std::vector<std::string>& texts) {
  std::string joined;
  for (const std::string& text : texts) joined += (joined.empty() ? "" : ",") + text;
  return joined;
}

// What an aggregated provider stands for: the stand-in's recorded call (its
// operation and the UIDs or element UIDs it got), or the items of the
// library's own selection event.
std::string Describe(IApplicationEventProvider& provider) {
  const auto event = provider.GetEvent(provider.GetNewestVersionAvailable());
  if (const auto recorded = DynamicPointerCast<Standin::RecordedEvent>(event)) {
    const Standin::HostCall& call = recorded->GetCall();
    std::vector<std::string> uids = call.uids;
    for (const auto& object : call.objects) uids.push_back(object.uid);
    return call.op + "(" + Join(uids) + (call.second.empty() ? "" : "|" + Join(call.second)) + ")";
  }
  if (const auto selection = DynamicPointerCast<OccurrenceSelectionEvent>(event)) {
    return "selection " + testing::PrintToString(FactoryTests::Views(selection->GetData()));
  }
  return "unknown event";
}

std::string Selection(const std::vector<ItemView>& items) { return "selection " + testing::PrintToString(items); }

struct AggregationView {
  IApplicationEventTypes::Type type;
  std::vector<std::string> providers;

  bool operator==(const AggregationView&) const = default;
  friend void PrintTo(const AggregationView& view, std::ostream* out) {
    *out << view.type << " " << testing::PrintToString(view.providers);
  }
};

class PluginEndToEndTest : public FactoryTests::StandinTest {
 protected:
  static void SetUpTestSuite() { module_ = dlopen(VORNELINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL); }
  // Each test's providers went with its fixture, before the module goes.
  static void TearDownTestSuite() {
    if (module_ != nullptr) dlclose(module_);
    module_ = nullptr;
  }

  void SetUp() override {
    StandinTest::SetUp();
    ASSERT_NE(module_, nullptr) << dlerror();
    factory_ = static_cast<IApplicationEventFactory*>(
        Orvik::System::LibraryCallbackRegistrant::Lookup(typeid(IApplicationEventFactory).name()));
    ASSERT_NE(factory_, nullptr);
    providers_.push_back(earlier_);
  }

  // The aggregations appended after the provider that was there before.
  std::vector<AggregationView> Appended() {
    std::vector<AggregationView> views;
    EXPECT_TRUE(!providers_.empty() && providers_[0] == earlier_);
    for (std::size_t i = 1; i < providers_.size(); ++i) {
      const auto aggregation = DynamicPointerCast<EventProviderAggregation>(providers_[i]);
      if (!aggregation) {
        ADD_FAILURE() << "provider " << i << " is no aggregation";
        continue;
      }
      AggregationView view{aggregation->GetEventType(), {}};
      for (const auto& provider : aggregation->GetProviders()) view.providers.push_back(Describe(*provider));
      views.push_back(view);
    }
    return views;
  }

  std::vector<std::string> HostOperations() {
    std::vector<std::string> ops;
    for (const Standin::HostCall& call : Standin::TakeHostCalls()) ops.push_back(call.op);
    return ops;
  }

  static inline void* module_ = nullptr;
  IApplicationEventFactory* factory_ = nullptr;
  const SharedPtr<IApplicationEventProvider> earlier_{new Orvik::Tovix::BasicApplicationEventProvider(
      SharedPtr<Orvik::Tovix::IApplicationEvent>(new OccurrenceSelectionEvent()))};
  ProviderList providers_;
};

// The order of types and of event types follows the hashes of their names
// and values under the map's bucket rule, given the order in which they
// first occur: here types are visited as Occurrence2, Occurrence, (the
// unknown one), UID, so event type 16 enters the event-type map before 4;
// both land in bucket 0 of 2, where the later one comes first.
TEST_F(PluginEndToEndTest, SelectionChangeGivesOneAggregationPerEventType) {
  Standin::SetResolution({{"P1", "X"}, {"P2", "Y"}});
  const ObjectRefList first = {Ref(kUid, UidRef("U1")), Occurrence("P1", "E1", "a"), Occurrence2("P2", "E2", "b"),
                               Ref(kUnknown, UidRef("N1")), Occurrence2("P2", "E3", "c")};
  const ObjectRefList second = {Ref(kUid, UidRef("U2", "KTMASTER")), Ref(kUnknown, "{}"), Ref(kUid, UidRef("U3")),
                                Occurrence2("P1", "E4", "d")};
  factory_->CreateSelectionEvents(first, second, providers_);
  EXPECT_THAT(Appended(),
              testing::ElementsAre(
                  AggregationView{IApplicationEventTypes::SelectionChanged, {"CreateUidSelectionEvents(U1|U3)"}},
                  AggregationView{IApplicationEventTypes::OccurrenceSelectionChanged,
                                  {Selection({{"Y", true, {{"b"}, {"c"}}}, {"X", false, {{"d"}}}}),
                                   Selection({{"X", true, {{"a"}}}})}}));
  EXPECT_THAT(HostOperations(), testing::ElementsAre("ResolveObjects", "ResolveObjects", "CreateUidSelectionEvents"));
}

// Here the types come as Occurrence2, (unknown), UID, Occurrence; visited as
// Occurrence, Occurrence2, UID, (unknown). All three give kind B events.
TEST_F(PluginEndToEndTest, KindBGivesOneAggregationInTypeOrder) {
  const ObjectRefList objects = {Occurrence2("P2", "E2", "b"), Ref(kUnknown, UidRef("N")), Ref(kUid, UidRef("U1")),
                                 Occurrence("P1", "E1", "a"), Ref(kUid, UidRef("U2", "KTALTREP"))};
  factory_->CreateKindBEvents(objects, 42, providers_);
  EXPECT_THAT(Appended(),
              testing::ElementsAre(AggregationView{
                  IApplicationEventTypes::KindBEvent,
                  {"CreateContextKindBEvents(E1)", "CreateContextKindBEvents(E2)", "CreateUidKindBEvents(U1,U2)"}}));
  for (const Standin::HostCall& call : Standin::TakeHostCalls()) EXPECT_EQ(call.code, 42u) << call.op;
}

TEST_F(PluginEndToEndTest, KindAReachesOnlyTheUidFactory) {
  const ObjectRefList objects = {Occurrence("P1", "E1", "a"), Ref(kUid, UidRef("U1")), Occurrence2("P2", "E2", "b"),
                                 Ref(kUnknown, UidRef("N"))};
  factory_->CreateKindAEvents(objects, providers_);
  EXPECT_THAT(Appended(),
              testing::ElementsAre(AggregationView{IApplicationEventTypes::KindAEvent, {"CreateUidKindAEvents(U1)"}}));
  EXPECT_THAT(HostOperations(), testing::ElementsAre("CreateUidKindAEvents"));
}

}  // namespace
