/*
 * Drives CreateSelectionEvents of either generation's factory with a first and a second payload
 * list and checks the one provider it appends. UIDs of both lists go to the host in a single
 * ResolveObjects call, and the identifiers that come back group the products into items, flagged
 * true for the first list and false for the second. Resolutions therefore have to be set before
 * the call, and host calls taken after it. The failure test repeats the call with injected
 * failures and expects the provider list and the live blocks to be unchanged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FactoryTestSupport.h"
#include "OccurrenceGenerations.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"

namespace {

using namespace std::string_literals;
using FactoryTests::Generation;
using FactoryTests::ItemView;
using FactoryTests::kGenerations;
using FactoryTests::kUnparsable;
using Orvik::Memory::DynamicPointerCast;
using Orvik::Memory::SharedPtr;
using Orvik::PDM::Tovix::Interop::IInteropTypeEventFactory;
using Orvik::PDM::Tovix::Interop::OccurrenceSelectionEvent;
using Orvik::PDM::Tovix::Interop::PayloadList;
using Orvik::Tovix::IApplicationEventProvider;
using Orvik::Tovix::ProviderList;
using Standin::HostCall;

// Builds the host call a test expects. Fields not set here keep their defaults, so a recorded call
// that fills another compared field would not match.
HostCall Resolve(std::vector<std::string> uids) {
  HostCall call;
  call.service = "webapp";
  call.op = "ResolveObjects";
  call.uids = std::move(uids);
  return call;
}

class OccurrenceSelectionChangeTest : public FactoryTests::StandinTest, public testing::WithParamInterface<Generation> {
 protected:
  // A payload with a product and an element, each left out when empty.
  std::string Payload(const std::string& product, const std::string& element, const std::vector<std::string>& ids) {
    // The context is the same in every payload, so a UID list or grouping that used it would show
    // up as CTX or as a wrong item.
    return GetParam().payload(ids, product, "CTX", element);
  }

  // Runs the selection change and returns the items of the one event it
  // appended last, after checking the provider that carries it.
  std::vector<ItemView> Select(const PayloadList& first, const PayloadList& second) {
    // The size is taken first because the list may already hold providers. Exactly one more must
    // be there afterwards, whatever the payloads contain.
    const std::size_t size = providers_.size();
    factory_->CreateSelectionEvents(first, second, providers_);
    EXPECT_EQ(providers_.size(), size + 1);
    const SharedPtr<IApplicationEventProvider>& provider = providers_.back();
    EXPECT_TRUE(DynamicPointerCast<Orvik::Tovix::BasicApplicationEventProvider>(provider));
    EXPECT_EQ(provider->GetEventType(), Orvik::Tovix::IApplicationEventTypes::OccurrenceSelectionChanged);
    // An event of another class, or none for this version, gives an empty pointer. The failure is
    // recorded and an empty list returned, so the caller's own expectation does not read through
    // it.
    const auto event = DynamicPointerCast<OccurrenceSelectionEvent>(provider->GetEvent(201603));
    if (!event) {
      ADD_FAILURE() << "no selection event";
      return {};
    }
    // Held by the provider and by this pointer only.
    EXPECT_EQ(event.use_count(), 2);
    return FactoryTests::Views(event->GetData());
  }

  // Being strict, the mock fails the test on any call. It is declared before the factory that
  // keeps a pointer to it, so it is built first and destroyed last.
  testing::StrictMock<FactoryTests::MockEventService> unused_;
  std::unique_ptr<IInteropTypeEventFactory> factory_ = GetParam().make(&unused_);
  ProviderList providers_;
};

TEST_P(OccurrenceSelectionChangeTest, ResolvesFirstListUidsThenSecondWithRepetitions) {
  const PayloadList first = {Payload("P1", "E1", {"a"}), kUnparsable, Payload("", "E2", {"b"}),
                             Payload("P1", "E3", {"c"}), Payload("", "", {"d"})};
  const PayloadList second = {Payload("P3", "E4", {"e"}), Payload("P1", "", {"f"})};
  // Nothing resolves: every product has the default identifier, and entries
  // without a product give no item.
  EXPECT_THAT(Select(first, second), testing::ElementsAre(ItemView{"(default)", true, {{"a"}, {"c"}}},
                                                          ItemView{"(default)", false, {{"e"}, {"f"}}}));
  // Per payload the first list gives P1, nothing, E2, P1 and nothing, the second P3 and P1. E2 is
  // sent for resolving although its entry yields no item, and P1 goes out three times.
  EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(Resolve({"P1", "E2", "P1", "P3", "P1"})));
}

TEST_P(OccurrenceSelectionChangeTest, AppendsOneEmptyEventAlsoWhenNothingParses) {
  // A provider from before the call has to stay in front, as the same object.
  const SharedPtr<IApplicationEventProvider> earlier(new Orvik::Tovix::BasicApplicationEventProvider(
      SharedPtr<Orvik::Tovix::IApplicationEvent>(new OccurrenceSelectionEvent())));
  providers_.push_back(earlier);
  EXPECT_THAT(Select({}, {kUnparsable}), testing::IsEmpty());
  EXPECT_TRUE(providers_[0] == earlier);
  // The host is asked even with no UIDs to resolve.
  EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(Resolve({})));
}

TEST_P(OccurrenceSelectionChangeTest, GroupsEachListByIdentifierInOrderOfFirstOccurrence) {
  // P1 and P2 share an identifier and must end up in one item. Q and R are left unresolved and
  // meet in the default one.
  Standin::SetResolution({{"P1", "X"}, {"P2", "X"}, {"P3", "Y"}});
  // The first list maps to Y, X, default, X, Y, default, X, so its items come as Y, X, default.
  // The second starts its own order with X, then Y. P1 without occurrence ids still adds an empty
  // occurrence to X.
  const PayloadList first = {Payload("P3", "", {"a"}), Payload("P1", "", {"b"}),      Payload("Q", "", {"c"}),
                             Payload("P2", "", {"d"}), Payload("P3", "", {"e", "f"}), Payload("R", "", {"g"}),
                             Payload("P1", "", {})};
  const PayloadList second = {Payload("P2", "", {"h"}), Payload("", "E", {"x"}), Payload("P1", "", {"i"}),
                              Payload("P3", "", {"j"})};
  EXPECT_THAT(Select(first, second),
              testing::ElementsAre(ItemView{"Y", true, {{"a"}, {"e", "f"}}}, ItemView{"X", true, {{"b"}, {"d"}, {}}},
                                   ItemView{"(default)", true, {{"c"}, {"g"}}}, ItemView{"X", false, {{"h"}, {"i"}}},
                                   ItemView{"Y", false, {{"j"}}}));
}

TEST_P(OccurrenceSelectionChangeTest, CutsUidsAndOccurrenceIdsAtAZeroByte) {
  Standin::SetResolution({{"P1", "X"}});
  // P1 followed by a zero byte is looked up as P1 and finds X, and the id a\0b becomes a. The
  // second list names only an element, so it adds E to the resolved UIDs but no item flagged
  // false.
  EXPECT_THAT(Select({Payload("P1\0tail"s, "", {"a\0b"s, "c"})}, {Payload("", "E\0tail"s, {"d"})}),
              testing::ElementsAre(ItemView{"X", true, {{"a", "c"}}}));
  EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(Resolve({"P1", "E"})));
}

// Only an empty product UID leaves its entry out of the groups. One that a
// zero byte cuts to nothing still names a product, looked up by its cut.
TEST_P(OccurrenceSelectionChangeTest, ProductUidStartingWithAZeroByteIsStillGrouped) {
  // The empty key is what a product UID of a zero byte and x is looked up by. The entry with
  // element E has a truly empty product UID and so stays out of the groups.
  Standin::SetResolution({{"", "Z"}, {"P1", "X"}});
  EXPECT_THAT(Select({Payload("\0x"s, "", {"a"}), Payload("", "E", {"b"}), Payload("P1", "", {"c"})}, {}),
              testing::ElementsAre(ItemView{"Z", true, {{"a"}}}, ItemView{"X", true, {{"c"}}}));
  EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(Resolve({"", "E", "P1"})));
}

TEST_P(OccurrenceSelectionChangeTest, FailuresReleaseEverythingAndLeaveProvidersAsTheyWere) {
  // Strings too long to be stored inside the string, so that copying them
  // allocates.
  const std::string p1(40, '1'), p2(40, '2'), id(40, 'o');
  Standin::SetResolution({{p1, "X"}, {p2, "Y"}});
  const PayloadList first = {Payload(p1, "", {id + "a", id + "b"}), Payload(p2, "", {id + "c"}), Payload(p1, "", {})};
  // Q has no resolution, so the failures also pass through the default identifier.
  const PayloadList second = {Payload(p2, "", {id + "d"}), Payload("Q", "", {id + "e"})};
  // Warm up the parser's per-thread buffers, which stay by design.
  factory_->CreateSelectionEvents(first, second, providers_);
  Standin::TakeHostCalls();
  // Copied after the warm-up, so it holds that run's provider. Comparing with it shows that a
  // failed call neither added, removed nor replaced a pointer.
  const ProviderList before = providers_;
  for (const FactoryTests::FailurePoint& point :
       {FactoryTests::kHostAllocatorFailure, FactoryTests::kControlBlockFailure, FactoryTests::kGlobalHeapFailure,
        FactoryTests::kServicePointFailure}) {
    SCOPED_TRACE(point.name);
    const std::size_t failures = FactoryTests::FailInTurn(
        point, [&] { factory_->CreateSelectionEvents(first, second, providers_); },
        [&](const FactoryTests::LiveBlocks& liveBefore, const FactoryTests::LiveBlocks& liveAfter,
            std::size_t hostCalls) {
          // Everything allocated up to the failure must be gone again, wherever in the call it
          // struck.
          EXPECT_EQ(liveAfter, liveBefore);
          EXPECT_TRUE(providers_ == before);
          static_cast<void>(hostCalls);
        });
    EXPECT_GT(failures, 0u);
    // A run that completes appends its provider, so the list is put back before the next kind of
    // failure starts.
    providers_ = before;
  }
}

INSTANTIATE_TEST_SUITE_P(BothGenerations, OccurrenceSelectionChangeTest, testing::ValuesIn(kGenerations),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
