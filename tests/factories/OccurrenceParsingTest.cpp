#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
using FactoryTests::NamedRef;
using FactoryTests::Occurrence2015;
using FactoryTests::Report;
using FactoryTests::UidRef;
using Orvik::PDM::Tovix::Interop::CollectSelectionUids;
using Orvik::PDM::Tovix::Interop::Occurrence2ObjEventFactory;
using Orvik::PDM::Tovix::Interop::OccurrenceEntry;
using Orvik::PDM::Tovix::Interop::OccurrenceEntryList;
using Orvik::PDM::Tovix::Interop::OccurrenceObjEventFactory;
using Orvik::PDM::Tovix::Interop::PayloadList;

constexpr const char* kFile = "PDM_Tovix_Interop_OccurrenceObjEventFactory";

// What the later steps read of an entry.
struct EntryView {
  std::string product;
  std::string productContext;
  std::string element;
  std::vector<std::string> occurrenceIds;

  bool operator==(const EntryView&) const = default;
  friend void PrintTo(const EntryView& e, std::ostream* out) {
    *out << "{" << testing::PrintToString(e.product) << ", " << testing::PrintToString(e.productContext) << ", "
         << testing::PrintToString(e.element) << ", " << testing::PrintToString(e.occurrenceIds) << "}";
  }
};

// Drops the type and extra members of each reference, so two entries that differ only there
// compare equal. Tests that care about them read the entry itself.
std::vector<EntryView> Views(const OccurrenceEntryList& entries) {
  std::vector<EntryView> views;
  for (const OccurrenceEntry& e : entries) {
    views.push_back({e.product.uid, e.productContext.uid, e.element.uid, e.occurrenceIds});
  }
  return views;
}

class OccurrenceParsingTest : public FactoryTests::StandinTest, public testing::WithParamInterface<Generation> {};

TEST_P(OccurrenceParsingTest, GivesOneEntryPerParsedPayloadInOrder) {
  const Generation& g = GetParam();
  // The unparsable payload sits between two good ones, so three payloads must give two entries,
  // with P3 following P1 directly and no empty entry in the gap.
  const PayloadList payloads = {g.payload({"a", "b"}, "P1", "C1", "E1"), kUnparsable, g.payload({}, "P3", "C3", "E3")};
  // The payload builder gets a context either way. A generation without one must leave the UID
  // empty.
  const std::string c1 = g.hasProductContext ? "C1" : "", c3 = g.hasProductContext ? "C3" : "";
  for (int level : {1, 0}) {
    SCOPED_TRACE(level);
    MACH__checking_level = level;
    OccurrenceEntryList entries;
    g.parse(payloads, entries);
    EXPECT_THAT(Views(entries),
                testing::ElementsAre(EntryView{"P1", c1, "E1", {"a", "b"}}, EntryView{"P3", c3, "E3", {}}));
    // Room for every payload, taken before parsing: no growth on the way.
    EXPECT_EQ(entries.capacity(), payloads.size());
    // With level 1 the bad payload is reported once, with level 0 not at all, and the entries are
    // the same both times. Taking the reports also clears them, or the level 0 pass would still
    // see the report of the pass before.
    EXPECT_EQ(Standin::TakeAssertionReports(),
              level == 0 ? std::vector<Standin::AssertionReport>{} : std::vector{Report(kFile, g.line)});
  }
}

TEST_P(OccurrenceParsingTest, AppendsToWhatTheListHolds) {
  const Generation& g = GetParam();
  OccurrenceEntryList entries;
  g.parse({g.payload({"a"}, "P1", "", "E1")}, entries);
  // An empty payload list between two real calls must neither clear the list nor add to it.
  g.parse({}, entries);
  g.parse({kUnparsable, g.payload({"b"}, "P2", "", "E2")}, entries);
  EXPECT_THAT(Views(entries), testing::ElementsAre(EntryView{"P1", "", "E1", {"a"}}, EntryView{"P2", "", "E2", {"b"}}));
  // Only the third call holds an unparsable payload, so the three calls together report once.
  EXPECT_EQ(Standin::TakeAssertionReports().size(), 1u);
}

TEST_P(OccurrenceParsingTest, AFailureKeepsOnlyTheEntriesCompletedBeforeIt) {
  const Generation& g = GetParam();
  // Strings too long to be stored inside the string, so that reading and
  // copying them allocates.
  const std::string p(40, 'P'), c(40, 'C'), e(40, 'E'), o(40, 'o');
  const PayloadList payloads = {g.payload({o + "1"}, p + "1", c + "1", e + "1"), kUnparsable,
                                g.payload({o + "2", o + "3"}, p + "2", c + "2", e + "2")};
  // An undisturbed run gives the full result. Each failed run is measured against it and has to be
  // a shorter beginning of the same list.
  OccurrenceEntryList complete;
  g.parse(payloads, complete);
  const std::vector<EntryView> all = Views(complete);
  ASSERT_EQ(all.size(), 2u);
  for (const FactoryTests::FailurePoint& point :
       {FactoryTests::kHostAllocatorFailure, FactoryTests::kGlobalHeapFailure}) {
    SCOPED_TRACE(point.name);
    OccurrenceEntryList entries;
    const std::size_t failures = FactoryTests::FailInTurn(
        point,
        [&] {
          // The swap leaves entries without any storage, so reserving room allocates again and is
          // one of the points that can fail. The list lives outside this lambda because the check
          // reads it after the exception has left the parser.
          OccurrenceEntryList fresh;
          entries.swap(fresh);
          g.parse(payloads, entries);
        },
        [&](const FactoryTests::LiveBlocks&, const FactoryTests::LiveBlocks&, std::size_t) {
          const std::vector<EntryView> kept = Views(entries);
          // With two complete entries, a failed run may keep none or one. A half-filled entry
          // would show as a mismatch in the comparison below, which also relies on this bound to
          // stay inside the full list.
          ASSERT_LT(kept.size(), all.size());
          EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.begin()));
        });
    // Without at least one injected failure the checks above would never have run.
    EXPECT_GT(failures, 0u);
  }
  // The number of reports depends on how many runs were made and on whether each got as far as the
  // bad payload, so it is taken without being compared.
  Standin::TakeAssertionReports();
}

// The generation's name becomes the suffix of the test name, so it has to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(BothGenerations, OccurrenceParsingTest, testing::ValuesIn(kGenerations),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Occurrence2014Parsing, CopiesWholeReferencesAndNeverFillsTheProductContext) {
  // A product context in the text is no member of this generation.
  const std::string payload = R"({"occurrenceIds":["o1","o\u00002"],)"
                              R"("product":{"extra":"px","uid":"P\u0000q","type":"Product"},)"
                              R"("element":{"extra":"ex","uid":"E","type":"Element"},)"
                              R"("ProductContextInfo":{"uid":"C","type":"Context"},"productContext":{"uid":"C"}})";
  OccurrenceEntryList entries;
  OccurrenceObjEventFactory::ParseOccurrenceEntries({payload}, entries);
  ASSERT_EQ(entries.size(), 1u);
  const OccurrenceEntry& entry = entries[0];
  // Copies between contracts keep zero bytes.
  EXPECT_EQ(entry.product.uid, "P\0q"s);
  EXPECT_EQ(entry.product.extra, "px");
  EXPECT_EQ(entry.product.type, "Product");
  EXPECT_EQ(entry.element.extra, "ex");
  EXPECT_EQ(entry.element.type, "Element");
  // An octal escape takes at most three digits, so \0002 is a zero byte followed by the character
  // 2, three characters in all with the o.
  EXPECT_THAT(entry.occurrenceIds, testing::ElementsAre("o1", "o\0002"s));
  // The sum is empty only if all three members are.
  EXPECT_EQ(entry.productContext.extra + entry.productContext.uid + entry.productContext.type, "");
}

TEST(Occurrence2015Parsing, ReadsOnlyExactKeysInPairOrder) {
  struct Case {
    const char* name;
    std::vector<NamedRef> refs;
    EntryView expected;  // occurrence ids are always {"o"}
  };
  // The near misses differ from a real key by case, a space, a missing part or a trailing zero
  // byte. Xel0Element has 11 characters and the variant with the zero byte 12, so a comparison
  // that stops at the zero byte would wrongly accept it.
  const Case cases[] = {
      {"all three keys",
       {{"product", UidRef("P")}, {"ProductContextInfo", UidRef("C")}, {"Xel0Element", UidRef("E")}},
       {"P", "C", "E", {"o"}}},
      {"any order", {{"Xel0Element", UidRef("E")}, {"product", UidRef("P")}}, {"P", "", "E", {"o"}}},
      {"near misses",
       {{"Product", UidRef("1")},
        {"product ", UidRef("2")},
        {" product", UidRef("3")},
        {"PRODUCT", UidRef("4")},
        {"productcontextinfo", UidRef("5")},
        {"ProductContext", UidRef("6")},
        {"Xel0element", UidRef("7")},
        {"Xel0Element\0"s, UidRef("8")},
        {"", UidRef("9")}},
       {"", "", "", {"o"}}},
      {"no pairs", {}, {"", "", "", {"o"}}},
      {"repeated key, later value wins", {{"product", UidRef("P1")}, {"product", UidRef("P2")}}, {"P2", "", "", {"o"}}},
      {"unparsable value", {{"product", kUnparsable}, {"Xel0Element", UidRef("E")}}, {"", "", "E", {"o"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OccurrenceEntryList entries;
    // A pair that is unknown or has an unparsable value costs only its own reference. The entry is
    // still appended and the remaining pairs are still read.
    Occurrence2ObjEventFactory::ParseOccurrenceEntries({Occurrence2015({"o"}, c.refs)}, entries);
    EXPECT_THAT(Views(entries), testing::ElementsAre(c.expected));
  }
  // Pair values are not the payload: none of them is reported.
  EXPECT_TRUE(Standin::TakeAssertionReports().empty());
}

// The second read lands on the reference the first one filled.
TEST(Occurrence2015Parsing, RepeatedKeyReadsIntoTheSameReference) {
  OccurrenceEntryList entries;
  Occurrence2ObjEventFactory::ParseOccurrenceEntries(
      {Occurrence2015({}, {{"product", UidRef("P1", "First", "x")}, {"product", R"({"type":"Second"})"}})}, entries);
  // The second value holds nothing but a type, so Second replaces First while uid P1 and extra x
  // stay from the first value.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].product.uid, "P1");
  EXPECT_EQ(entries[0].product.type, "Second");
  EXPECT_EQ(entries[0].product.extra, "x");
}

TEST(CollectSelectionUids, PrefersTheProductThenTheElement) {
  struct Case {
    std::string product;
    std::string element;
  };
  // In order these give P1, E2, nothing, P1, P4 and an empty string: six entries, five UIDs. The
  // last one shows that the choice is made on the uncut string, since a lone zero byte has length
  // 1 and so E5 is not used.
  const Case cases[] = {{"P1", "E1"}, {"", "E2"}, {"", ""}, {"P1", ""}, {"P4\0x"s, "E4"}, {"\0"s, "E5"}};
  OccurrenceEntryList entries;
  for (const Case& c : cases) {
    OccurrenceEntry& entry = entries.emplace_back();
    entry.product.uid = c.product;
    // Every entry has a product context, which must never turn up among the collected UIDs.
    entry.productContext.uid = "C";
    entry.element.uid = c.element;
  }
  Orvik::Memory::SMStringList uids;
  // An element already in the list shows that collecting appends. The repeated P1 shows that
  // duplicates stay.
  uids.emplace_back("kept");
  CollectSelectionUids(entries, uids);
  // A product UID that is not empty is taken even when its cut leaves nothing.
  EXPECT_THAT(FactoryTests::Texts(uids), testing::ElementsAre("kept", "P1", "E2", "P1", "P4", ""));
}

}  // namespace
