/*
 * Runs the UID factory on lists of payloads and checks what reaches the event service, using the
 * host calls and assertion reports that Standin records. The kind operations go through one table,
 * so a single test body covers all of them, while selections, with two lists and a type filter,
 * have tests of their own. Taking calls or reports also empties the record, so each check sees
 * just what happened since the last one. The final test swaps in a mock service to check the
 * object the factory talks to and the provider list it passes on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "FactoryTestSupport.h"
#include "PDM_Tovix_Interop_UidObjEventFactory.h"

namespace {

using namespace std::string_literals;
using FactoryTests::kUnparsable;
using FactoryTests::Report;
using FactoryTests::UidRef;
using Orvik::DataManagement::Services::ServiceFactory;
using Orvik::PDM::Tovix::Interop::IsSelectable;
using Orvik::PDM::Tovix::Interop::PayloadList;
using Orvik::PDM::Tovix::Interop::UidObjEventFactory;
using Orvik::Tovix::ProviderList;
using Standin::HostCall;

constexpr const char* kFile = "PDM_Tovix_Interop_UidObjEventFactory";

// Builds the record expected for one service call. The second list stays empty and the code stays
// nullopt for operations that pass neither.
HostCall EventCall(const char* op, std::vector<std::string> uids, std::vector<std::string> second = {},
                   std::optional<std::uint32_t> code = std::nullopt) {
  HostCall call;
  call.service = "event";
  call.op = op;
  call.uids = std::move(uids);
  call.second = std::move(second);
  call.code = code;
  return call;
}

class UidObjEventFactoryTest : public FactoryTests::StandinTest {
 protected:
  // GoogleTest makes a new fixture object for every test, so the service is fetched and the
  // factory built anew each time.
  UidObjEventFactory factory_{ServiceFactory::GetTovixEventService()};
  ProviderList providers_;
};

// The three kind operations share one algorithm and differ in the service
// operation (and the code, which kind B passes on).
struct KindOperation {
  // Serves as the expected operation name in the recorded call and as the trace label when a check
  // fails.
  const char* op;
  std::optional<std::uint32_t> code;
  // Hides the difference in signatures: kinds A and C take no code, so the table's lambda supplies
  // the one kind B needs.
  std::function<void(UidObjEventFactory&, const PayloadList&, ProviderList&)> call;
};

// The 7u inside the kind B lambda has to match the code column of its row, since the column is
// what the tests expect to see recorded.
const KindOperation kKindOperations[] = {
    {"CreateUidKindAEvents", std::nullopt,
     [](UidObjEventFactory& f, const PayloadList& p, ProviderList& l) { f.CreateKindAEvents(p, l); }},
    {"CreateUidKindBEvents", 7u,
     [](UidObjEventFactory& f, const PayloadList& p, ProviderList& l) { f.CreateKindBEvents(p, 7u, l); }},
    {"CreateUidKindCEvents", std::nullopt,
     [](UidObjEventFactory& f, const PayloadList& p, ProviderList& l) { f.CreateKindCEvents(p, l); }},
};

TEST_F(UidObjEventFactoryTest, KindOperationsPassParsedUidsInPayloadOrder) {
  // Unparsable payloads leave no gap; duplicates and empty UIDs stay; a zero
  // byte cuts the UID; excluded types are not filtered outside selections.
  const PayloadList payloads = {UidRef("A"),
                                kUnparsable,
                                UidRef("B"),
                                kUnparsable,
                                UidRef("A"),
                                UidRef(""),
                                UidRef("C\0tail"s),
                                UidRef("M", "KTMASTER"),
                                UidRef("R", "KTALTREP")};
  // Nine payloads go in and two cannot be parsed, so seven UIDs are expected, with "C\0tail"
  // arriving as "C".
  for (const KindOperation& kind : kKindOperations) {
    SCOPED_TRACE(kind.op);
    kind.call(factory_, payloads, providers_);
    EXPECT_THAT(Standin::TakeHostCalls(),
                testing::ElementsAre(EventCall(kind.op, {"A", "B", "A", "", "C", "M", "R"}, {}, kind.code)));
    // One report for each unparsable payload. All three operations report the same line, so they
    // are expected to share the parsing step.
    EXPECT_THAT(Standin::TakeAssertionReports(), testing::ElementsAre(Report(kFile, 53), Report(kFile, 53)));
  }
}

// An empty list and a list where nothing parses end the same way: one call with empty UID lists,
// not a skipped call.
TEST_F(UidObjEventFactoryTest, CallsTheServiceOnceAlsoWithoutUids) {
  for (const PayloadList& payloads : {PayloadList{}, PayloadList{kUnparsable, kUnparsable}}) {
    for (const KindOperation& kind : kKindOperations) {
      SCOPED_TRACE(kind.op);
      kind.call(factory_, payloads, providers_);
      EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(EventCall(kind.op, {}, {}, kind.code)));
    }
    factory_.CreateSelectionEvents(payloads, payloads, providers_);
    EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(EventCall("CreateUidSelectionEvents", {}, {})));
  }
  // None of the eight calls above adds a provider, neither the factory itself nor the recording
  // service.
  EXPECT_TRUE(providers_.empty());
}

TEST_F(UidObjEventFactoryTest, ReportsFailedPayloadsOnlyAtNonZeroCheckingLevel) {
  struct Case {
    int level;
    std::size_t reports;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{-1, 1}, Case{3, 1}}) {
    SCOPED_TRACE(c.level);
    // The level decides only about reporting. Any value but 0 turns it on, -1 included, and the
    // service call checked below is the same at each level.
    MACH__checking_level = c.level;
    factory_.CreateKindAEvents({kUnparsable, UidRef("A")}, providers_);
    EXPECT_EQ(Standin::TakeAssertionReports().size(), c.reports);
    EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(EventCall("CreateUidKindAEvents", {"A"})));
  }
}

TEST_F(UidObjEventFactoryTest, KindBPassesItsCodeUnchanged) {
  // Covers zero, the top bit and the maximum. A code of 0 is still a code: the expected optional
  // holds 0, which differs from nullopt.
  for (std::uint32_t code : {0u, 1u, 0x80000000u, std::numeric_limits<std::uint32_t>::max()}) {
    factory_.CreateKindBEvents({UidRef("A")}, code, providers_);
    EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(EventCall("CreateUidKindBEvents", {"A"}, {}, code)));
  }
}

TEST_F(UidObjEventFactoryTest, SelectionLeavesOutExcludedTypesOfBothLists) {
  // "1" and "4" carry the excluded names. "2" differs in case and "3" is one letter longer, so
  // both stay, as does "5" with the default type.
  const PayloadList first = {UidRef("1", "KTMASTER"),  UidRef("2", "ktmaster"),
                             UidRef("3", "KTMASTERS"), kUnparsable,
                             UidRef("4", "KTALTREP"),  UidRef("5")};
  const PayloadList second = {UidRef("6", "KTALTREP"), kUnparsable, UidRef("7", "KTMASTER"), UidRef("8", "Item")};
  factory_.CreateSelectionEvents(first, second, providers_);
  EXPECT_THAT(Standin::TakeHostCalls(),
              testing::ElementsAre(EventCall("CreateUidSelectionEvents", {"2", "3", "5"}, {"8"})));
  // Lines tell the two lists apart; first-list reports come first.
  EXPECT_THAT(Standin::TakeAssertionReports(), testing::ElementsAre(Report(kFile, 101), Report(kFile, 111)));
}

TEST_F(UidObjEventFactoryTest, SelectionKeepsTheListsApartWhenOneIsEmpty) {
  // Both calls are taken together afterwards, so their order is checked as well as the side on
  // which the empty list arrives.
  factory_.CreateSelectionEvents({}, {UidRef("B")}, providers_);
  factory_.CreateSelectionEvents({UidRef("A")}, {}, providers_);
  EXPECT_THAT(Standin::TakeHostCalls(), testing::ElementsAre(EventCall("CreateUidSelectionEvents", {}, {"B"}),
                                                             EventCall("CreateUidSelectionEvents", {"A"}, {})));
}

TEST(UidObjEventFactoryIsSelectable, ExcludesExactlyTwoTypeNames) {
  struct Case {
    std::string type;
    bool selectable;
  };
  // The name is compared whole and case-sensitively. "KTMASTER\0" is nine characters long and so
  // selectable, although a zero byte does cut a UID.
  const Case cases[] = {
      {"KTMASTER", false},   {"KTALTREP", false}, {"ktmaster", true},  {"KTAltRep", true},
      {"KTMASTERX", true},   {"KTMASTE", true},   {" KTMASTER", true}, {"KTALTREP ", true},
      {"KTMASTER\0"s, true}, {"", true},          {"Item", true},
  };
  for (const Case& c : cases) {
    Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_02::InteropObjRef reference;
    reference.type = c.type;
    EXPECT_EQ(IsSelectable(reference), c.selectable) << testing::PrintToString(c.type);
  }
}

MATCHER_P(TextsAre, texts, "") { return FactoryTests::Texts(arg) == std::vector<std::string>(texts); }

// A StrictMock fails the test on any call without an expectation, so a repeated or additional
// service call shows up too.
TEST_F(UidObjEventFactoryTest, UsesTheServiceItWasGivenWithTheCallersProviders) {
  testing::StrictMock<FactoryTests::MockEventService> service;
  UidObjEventFactory factory(&service);
  using Texts = std::vector<std::string>;
  {
    // Orders just the expectations created while it lives, hence the inner block.
    testing::InSequence order;
    // Ref compares addresses, so a copy of the provider list would not match.
    EXPECT_CALL(service, CreateUidKindAEvents(TextsAre(Texts{"A"}), testing::Ref(providers_)));
    EXPECT_CALL(service, CreateUidKindBEvents(TextsAre(Texts{"B"}), 9u, testing::Ref(providers_)));
    EXPECT_CALL(service, CreateUidKindCEvents(TextsAre(Texts{"C"}), testing::Ref(providers_)));
    EXPECT_CALL(service,
                CreateUidSelectionEvents(TextsAre(Texts{"D"}), TextsAre(Texts{"E"}), testing::Ref(providers_)));
  }
  // Counted after the fixture has built its own factory_, whose service lookup would otherwise be
  // mixed in.
  const std::size_t pointsBefore = Standin::CountServicePoints();
  factory.CreateKindAEvents({UidRef("A")}, providers_);
  factory.CreateKindBEvents({UidRef("B")}, 9u, providers_);
  factory.CreateKindCEvents({UidRef("C")}, providers_);
  factory.CreateSelectionEvents({UidRef("D")}, {UidRef("E")}, providers_);
  // The service locator is not asked again.
  EXPECT_EQ(Standin::CountServicePoints(), pointsBefore);
  // Everything went to the mock, so nothing may show up in the record of the located service.
  EXPECT_TRUE(Standin::TakeHostCalls().empty());
}

}  // namespace
