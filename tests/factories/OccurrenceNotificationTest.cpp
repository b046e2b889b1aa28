#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "FactoryTestSupport.h"
#include "OccurrenceGenerations.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"

namespace {

using namespace std::string_literals;
using FactoryTests::Generation;
using FactoryTests::kGenerations;
using FactoryTests::kUnparsable;
using Orvik::PDM::Tovix::Interop::BuildObjectsWithContext;
using Orvik::PDM::Tovix::Interop::IInteropTypeEventFactory;
using Orvik::PDM::Tovix::Interop::OccurrenceEntryList;
using Orvik::PDM::Tovix::Interop::PayloadList;
using Orvik::Tovix::ProviderList;
using Standin::HostCall;
using Standin::RecordedObject;

// A payload of product P with an element and a product context, each left
// out when empty.
std::string Payload(const Generation& g, const std::string& element, const std::string& context) {
  // The generation's writer takes the context before the element, the reverse of this helper's
  // order.
  return g.payload({"o"}, "P", context, element);
}

// The context entry is expected even when its text is empty: a missing context gives an empty
// "productContext", not an empty list.
RecordedObject Object(std::string uid, std::string context) {
  RecordedObject object;
  object.uid = std::move(uid);
  object.contextUids = {{"productContext", std::move(context)}};
  return object;  // default database id, no context values or ids
}

// Kind C takes no code, so its calls are expected with nullopt, which differs from a code of 0.
HostCall ContextCall(const char* op, std::vector<RecordedObject> objects, std::optional<std::uint32_t> code) {
  HostCall call;
  call.service = "event";
  call.op = op;
  call.code = code;
  call.objects = std::move(objects);
  return call;
}

class OccurrenceNotificationTest : public FactoryTests::StandinTest, public testing::WithParamInterface<Generation> {
 protected:
  // Handed a service that must not be called: notifications use the
  // locator's.
  testing::StrictMock<FactoryTests::MockEventService> unused_;
  // Declared after the mock because its initializer takes the mock's address; members are
  // destroyed in reverse, so the factory goes first.
  std::unique_ptr<IInteropTypeEventFactory> factory_ = GetParam().make(&unused_);
  ProviderList providers_;

  // Kind B with code 5, then kind C, on the same payloads.
  std::vector<HostCall> NotifyBoth(const PayloadList& payloads) {
    factory_->CreateKindBEvents(payloads, 5, providers_);
    factory_->CreateKindCEvents(payloads, providers_);
    return Standin::TakeHostCalls();
  }
};

TEST_P(OccurrenceNotificationTest, SendsOneObjectPerParsedPayloadInOrder) {
  const Generation& g = GetParam();
  // Two payloads name the same element; one has no element at all; zero
  // bytes cut the strings that reach the service.
  const PayloadList payloads = {Payload(g, "E1", "C1"), kUnparsable, Payload(g, "E1", "C2"), Payload(g, "", "C3"),
                                Payload(g, "E4\0x"s, "C4\0y"s)};
  // The _2014_10 writer drops the context, so the same payload must then arrive with an empty
  // context text.
  const auto context = [&](const char* c) { return g.hasProductContext ? std::string(c) : std::string(); };
  // Five payloads give four objects: the unparsable one is skipped, the repeated E1 is not merged,
  // and "E4\0x" arrives as "E4".
  const std::vector<RecordedObject> objects = {Object("E1", context("C1")), Object("E1", context("C2")),
                                               Object("", context("C3")), Object("E4", context("C4"))};
  EXPECT_THAT(NotifyBoth(payloads),
              testing::ElementsAre(ContextCall("CreateContextKindBEvents", objects, 5),
                                   ContextCall("CreateContextKindCEvents", objects, std::nullopt)));
  // One unparsable payload, parsed once for kind B and again for kind C.
  EXPECT_EQ(Standin::TakeAssertionReports().size(), 2u);
}

TEST_P(OccurrenceNotificationTest, CallsTheServiceOnceAlsoWithoutObjects) {
  for (const PayloadList& payloads : {PayloadList{}, PayloadList{kUnparsable, kUnparsable}}) {
    EXPECT_THAT(NotifyBoth(payloads), testing::ElementsAre(ContextCall("CreateContextKindBEvents", {}, 5),
                                                           ContextCall("CreateContextKindCEvents", {}, std::nullopt)));
  }
  EXPECT_TRUE(providers_.empty());
}

TEST_P(OccurrenceNotificationTest, KindBPassesItsCodeUnchanged) {
  // Both ends of the range: 0 must arrive as a code and not as an absent one, and the maximum must
  // not be narrowed.
  for (std::uint32_t code : {0u, std::numeric_limits<std::uint32_t>::max()}) {
    factory_->CreateKindBEvents({}, code, providers_);
    EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(ContextCall("CreateContextKindBEvents", {}, code)));
  }
}

TEST_P(OccurrenceNotificationTest, KindAIsNotHandled) {
  // The unparsable payload acts as a probe: had kind A parsed its input, an assertion report would
  // be left behind.
  const PayloadList payloads = {Payload(GetParam(), "E", "C"), kUnparsable};
  const std::size_t points = Standin::CountServicePoints();
  factory_->CreateKindAEvents(payloads, providers_);
  EXPECT_TRUE(providers_.empty());
  EXPECT_TRUE(Standin::TakeHostCalls().empty());
  EXPECT_TRUE(Standin::TakeAssertionReports().empty());  // nothing parsed
  EXPECT_EQ(Standin::CountServicePoints(), points);
}

TEST_P(OccurrenceNotificationTest, AsksTheServiceLocatorOnEveryCall) {
  // Each call: one lookup and one service operation.
  const std::size_t points = Standin::CountServicePoints();
  factory_->CreateKindBEvents({}, 0, providers_);
  factory_->CreateKindCEvents({}, providers_);
  factory_->CreateKindCEvents({}, providers_);
  factory_->CreateSelectionEvents({}, {}, providers_);
  factory_->CreateSelectionEvents({}, {}, providers_);
  // Five calls at two points each; a factory that kept the service after its first lookup would
  // pass only 1 + 5 = 6.
  EXPECT_EQ(Standin::CountServicePoints() - points, 10u);
  EXPECT_EQ(Standin::TakeHostCalls().size(), 5u);
}

TEST_P(OccurrenceNotificationTest, FailuresReleaseEverythingAndLeaveProvidersAsTheyWere) {
  const Generation& g = GetParam();
  // UIDs too long to be stored inside the string, so that copying them
  // allocates.
  const std::string element(40, 'E'), context(40, 'C');
  const PayloadList payloads = {Payload(g, element + "1", context + "1"), Payload(g, element + "2", context + "2"),
                                Payload(g, element + "3", context + "3")};
  // Warm up the parser's per-thread buffers, which stay by design.
  factory_->CreateKindCEvents(payloads, providers_);
  // FailInTurn expects an empty record at its start, or the warm-up call would be counted against
  // the first failure.
  Standin::TakeHostCalls();
  const ProviderList before = providers_;
  for (const FactoryTests::FailurePoint& point :
       {FactoryTests::kHostAllocatorFailure, FactoryTests::kControlBlockFailure, FactoryTests::kGlobalHeapFailure,
        FactoryTests::kServicePointFailure}) {
    SCOPED_TRACE(point.name);
    const std::size_t failures = FactoryTests::FailInTurn(
        point, [&] { factory_->CreateKindCEvents(payloads, providers_); },
        [&](const FactoryTests::LiveBlocks& liveBefore, const FactoryTests::LiveBlocks& liveAfter,
            std::size_t hostCalls) {
          EXPECT_EQ(liveAfter, liveBefore);
          EXPECT_TRUE(providers_ == before);
          // The objects are built before the service is called.
          EXPECT_EQ(hostCalls, 0u);
        });
    // With no failure the check above would never have run, and the test would pass without having
    // tested this point.
    EXPECT_GT(failures, 0u);
    // The countdown ends with a call that succeeds and may add providers, so each failure point
    // starts again from the same list.
    providers_ = before;
  }
}

// The generation's name becomes part of the test name, so it has to be unique and made of
// characters that GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(BothGenerations, OccurrenceNotificationTest, testing::ValuesIn(kGenerations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BuildObjectsWithContext, GivesTheListSoleOwnershipOfDefaultObjects) {
  OccurrenceEntryList entries(3);
  entries[0].element.uid = "E0";
  entries[1].productContext.uid = "C1";
  entries[2].product.uid = "P2";  // not read here
  const auto objects = BuildObjectsWithContext(entries);
  // Stops here on a wrong count, since the loop below indexes three-element arrays by the number
  // of objects.
  ASSERT_EQ(objects.size(), 3u);
  // Room is reserved for exactly the number of entries; growth by doubling would end at 4.
  EXPECT_EQ(objects.capacity(), 3u);
  const char* uids[] = {"E0", "", ""};
  const char* contexts[] = {"", "C1", ""};
  for (std::size_t i = 0; i < objects.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& object = *objects[i];
    EXPECT_EQ(objects[i].use_count(), 1);
    EXPECT_EQ(FactoryTests::Text(object.uid), uids[i]);
    ASSERT_EQ(object.contextUids.size(), 1u);
    const auto* context = object.contextUids.Find(std::string_view("productContext"));
    // Has to stop the test on null, because the next line dereferences the result.
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(FactoryTests::Text(*context), contexts[i]);
    EXPECT_TRUE(object.databaseId.IsDefault());
    EXPECT_TRUE(object.contextValues.empty());
    EXPECT_TRUE(object.contextIds.empty());
  }
  EXPECT_EQ(BuildObjectsWithContext({}).capacity(), 0u);
}

}  // namespace
