// Payloads a hostile or broken web client could send, read by every
// contract and by the type factories: each is parsed or skipped (with one
// assertion report when checks are on), none crashes, and none makes the
// reader use memory out of proportion to its size.

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <string>
#include <vector>

#include "ApplicationEventFactory.h"
#include "Contracts.h"
#include "Orvik/System/Assertion.h"
#include "Standin/Diagnostics.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"
#include "Support.h"

namespace Robustness {
namespace {

// Holds one table of JSON texts and feeds it to the readers in three ways: straight into each
// contract, as the payload of an object reference, and as the string value of a named reference
// inside a selection. Parse gives the verdict: the first test compares it with the table, and the
// factory tests take it as the result the factory must match. The table is built once and shared,
// while payloads, provider lists and recordings are new for each row. Factory tests raise the
// global checking level themselves, and the fixture lowers it after every test.
enum class Expect { Parses, Rejected, Either };

// A member row has no braces and no leading comma, because PayloadOf adds both. Either marks texts
// whose acceptance depends on the reader's own limits, such as nesting depth or number range; the
// memory bounds still apply to them.
struct Hostile {
  std::string name;
  std::string text;  // a member (or more) to put into an otherwise valid object, or a whole text
  Expect expect;
  bool whole = false;  // text is the whole payload, not members
};

constexpr std::size_t kDeep = 1'000'000;
constexpr std::size_t kHuge = 64u << 20;

// Reserves the exact final size first, so the text does not regrow while it is built: a
// two-character unit taken kHuge / 2 times gives 64 MiB.
std::string Repeat(std::string_view unit, std::size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (std::size_t i = 0; i < count; ++i) text += unit;
  return text;
}

// The same texts serve every contract: whole texts that are no payload at
// all, and members that every contract ignores (it does not know "zz").
std::vector<Hostile> HostileTexts() {
  std::vector<Hostile> rows = {
      {"empty text", "", Expect::Rejected, true},
      {"white space only", " \n\t ", Expect::Rejected, true},
      {"truncated object", "{", Expect::Rejected, true},
      {"truncated string", R"({"zz":"abc)", Expect::Rejected, true},
      {"truncated after a comma", R"({"zz":1,)", Expect::Rejected, true},
      {"trailing comma", R"({"zz":1,})", Expect::Rejected, true},
      {"text after the object", R"({"zz":1} x)", Expect::Rejected, true},
      {"two objects", "{}{}", Expect::Rejected, true},
      {"array at the top", "[{}]", Expect::Rejected, true},
      {"string at the top", R"("{}")", Expect::Rejected, true},
      {"null at the top", "null", Expect::Rejected, true},
      {"number at the top", "1", Expect::Rejected, true},
      {"byte-order mark", "\xEF\xBB\xBF{}", Expect::Rejected, true},
      {"nul byte after the object", std::string("{}\0", 3), Expect::Rejected, true},
      {"invalid byte after the object", "{}\xFF", Expect::Rejected, true},
      {"empty object", "{}", Expect::Parses, true},
      {"white space around", " \r\n{}\t ", Expect::Parses, true},
      {"unquoted key", "{zz:1}", Expect::Rejected, true},
      {"single quotes", "{'zz':1}", Expect::Rejected, true},
      {"comment", "{/* c */}", Expect::Rejected, true},
      {"1,000,000 unclosed arrays", "{\"zz\":" + Repeat("[", kDeep), Expect::Rejected, true},
      {"1,000,000 unclosed objects", "{\"zz\":" + Repeat("{\"a\":", kDeep), Expect::Rejected, true},
      {"1,000,000 nested arrays", "\"zz\":" + Repeat("[", kDeep) + Repeat("]", kDeep), Expect::Either},
      {"1,000,000 nested objects", "\"zz\":" + Repeat("{\"a\":", kDeep) + "1" + Repeat("}", kDeep), Expect::Either},
      {"64 MiB string", "\"zz\":\"" + std::string(kHuge, 'a') + "\"", Expect::Parses},
      {"64 MiB of escapes", "\"zz\":\"" + Repeat("\\n", kHuge / 2) + "\"", Expect::Parses},
      {"lone continuation byte", "\"zz\":\"\x80\"", Expect::Rejected},
      {"overlong encoding", "\"zz\":\"\xC0\xAF\"", Expect::Rejected},
      {"encoded surrogate", "\"zz\":\"\xED\xA0\x80\"", Expect::Rejected},
      {"beyond U+10FFFF", "\"zz\":\"\xF4\x90\x80\x80\"", Expect::Rejected},
      {"truncated sequence", "\"zz\":\"\xE2\x82\"", Expect::Rejected},
      {"invalid byte in a key", "\"z\xFE\":1", Expect::Rejected},
      {"lone high surrogate", R"("zz":"\uD800")", Expect::Rejected},
      {"lone low surrogate", R"("zz":"\uDC00")", Expect::Rejected},
      {"high surrogate before a letter", R"("zz":"\uD800A")", Expect::Rejected},
      {"two high surrogates", R"("zz":"\uD800\uD800")", Expect::Rejected},
      {"surrogate pair", R"("zz":"\uD83D\uDE00")", Expect::Parses},
      {"escaped nul", R"("zz":"a\u0000b")", Expect::Parses},
      {"raw control character", "\"zz\":\"a\x01z\"", Expect::Rejected},
      {"raw nul byte in a string", std::string("\"zz\":\"a\0b\"", 10), Expect::Rejected},
      {"bad escape", R"("zz":"\x41")", Expect::Rejected},
      {"short unicode escape", R"("zz":"\u12")", Expect::Rejected},
      {"duplicate unknown key", R"("zz":1,"zz":"two")", Expect::Parses},
      {"huge integer", "\"zz\":" + std::string(400, '9'), Expect::Either},
      {"huge exponent", R"("zz":1e999999)", Expect::Either},
      {"tiny exponent", R"("zz":1e-999999)", Expect::Either},
      {"negative zero", R"("zz":-0.0e0)", Expect::Parses},
      {"leading zero", R"("zz":01)", Expect::Rejected},
      {"NaN", R"("zz":NaN)", Expect::Rejected},
      {"Infinity", R"("zz":-Infinity)", Expect::Rejected},
      {"hexadecimal number", R"("zz":0x10)", Expect::Rejected},
      {"100,000 members", "", Expect::Parses},
      {"1 MiB key", "\"" + std::string(1u << 20, 'k') + "\":1", Expect::Parses},
  };
  // This row needs a loop, so it is filled in here and found by its name. If the two names differ,
  // its text stays empty, PayloadOf yields an object with a trailing comma, and the row fails its
  // Parses expectation.
  for (Hostile& row : rows) {
    if (row.name == "100,000 members") {
      // The first member gets no comma because PayloadOf already puts one before the text:
      // "m0":[true,null],"m1":[true,null] and so on.
      for (int i = 0; i < 100'000; ++i) row.text += (i ? ",\"m" : "\"m") + std::to_string(i) + "\":[true,null]";
    }
  }
  return rows;
}

// Members of the right name and the wrong JSON type.
struct WrongType {
  Contract contract;
  std::string member;
};
// Each member follows the valid ones of OpenPayload, so many rows repeat a known key: Ref02 reads
// "uid":"k" and then "uid":1. The good first value must not save the payload.
const WrongType kWrongTypes[] = {
    {Contract::Ref02, R"("uid":1)"},
    {Contract::Ref02, R"("uid":null)"},
    {Contract::Ref02, R"("type":["KTMASTER"])"},
    {Contract::Ref02, R"("extra":{})"},
    {Contract::Ref10, R"("payload":{"uid":"a"})"},
    {Contract::Ref10, R"("type":false)"},
    {Contract::Pair, R"("value":1.5)"},
    {Contract::Pair, R"("key":null)"},
    {Contract::Occ10, R"("occurrenceIds":"a")"},
    {Contract::Occ10, R"("occurrenceIds":[1])"},
    {Contract::Occ10, R"("occurrenceIds":[null])"},
    {Contract::Occ10, R"("occurrenceIds":[["a"]])"},
    {Contract::Occ10, R"("product":"P1")"},
    {Contract::Occ10, R"("element":[])"},
    {Contract::Occ10, R"("product":{"uid":1})"},
    {Contract::Occ15, R"("namedRefs":{})"},
    {Contract::Occ15, R"("namedRefs":[1])"},
    {Contract::Occ15, R"("namedRefs":[{"key":1,"value":"{}"}])"},
    {Contract::Occ15, R"("namedRefs":[{"key":"product","value":{}}])"},
    {Contract::Occ15, R"("namedRefs":[null])"},
    {Contract::Occ15, R"("occurrenceIds":{})"},
};

// For Pair and the member "zz":01 this gives {"key":"x","value":"k","zz":01}, where only the added
// member is wrong. A whole text ignores the contract, so every contract reads the same bytes.
std::string PayloadOf(Contract contract, const Hostile& row) {
  return row.whole ? row.text : OpenPayload(contract) + "," + row.text + "}";
}

// Memory the reader may take for a text of this size: the reader's own
// index and copy of the text grow with it, nothing else may.
std::size_t MemoryBound(std::size_t textSize) { return 32 * textSize + (16u << 20); }
// Buffers a reader may keep between texts, whatever their size.
constexpr std::size_t kKeptBound = 32u << 20;

class HostilePayloads : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running; without the counting heap the memory
  // figures would mean nothing.
  void SetUp() override { ASSERT_TRUE(Standin::IsGlobalHeapCounted()) << "the counting heap is not linked in"; }
  // Runs even when an ASSERT ends a test early, so a raised checking level does not carry over
  // into the next test.
  void TearDown() override { MACH__checking_level = 0; }

  // Built on the first call and then shared by the tests, because the rows hold hundreds of
  // megabytes. The reference is not const, but a change made by one test would be seen by the
  // later ones.
  static std::vector<Hostile>& Rows() {
    static std::vector<Hostile> rows = HostileTexts();
    return rows;
  }
};

TEST_F(HostilePayloads, EveryContractParsesOrRejectsWithinBoundedMemory) {
  std::size_t tried = 0;
  double worstRatio = 0;
  for (const Hostile& row : Rows()) {
    for (Contract contract : kContracts) {
      // Built before the peak is reset and the baseline taken, so the payload's own bytes belong
      // to the baseline and are not charged to the reader.
      const std::string payload = PayloadOf(contract, row);
      Standin::ResetPeak(Standin::Source::GlobalHeap);
      const Standin::AllocationStats before = Standin::GetAllocationStats(Standin::Source::GlobalHeap);
      std::string known;
      const bool parsed = Parse(contract, payload, &known);
      const Standin::AllocationStats after = Standin::GetAllocationStats(Standin::Source::GlobalHeap);
      ++tried;

      const std::string where = row.name + " read as " + ContractName(contract);
      if (row.expect != Expect::Either) {
        EXPECT_EQ(parsed, row.expect == Expect::Parses) << where;
      }
      // The known member stands before the hostile one, so "k" shows that the rest of the object
      // was still read. Whole texts such as {} have no known member to compare.
      if (parsed && !row.whole) {
        EXPECT_EQ(known, "k") << where << ": the members beside it were not read";
      }
      // The highest point during the parse, not what remains after it, so buffers freed on the way
      // count too. The bound for a 2-byte text is 64 bytes plus 16 MiB; for 64 MiB it is 2064 MiB.
      const std::size_t used = after.peakBytes - before.liveBytes;
      EXPECT_LE(used, MemoryBound(payload.size())) << where << " took " << used << " bytes";
      // What the reader keeps for the next text must not grow with this one.
      const std::size_t kept = after.liveBytes > before.liveBytes ? after.liveBytes - before.liveBytes : 0;
      EXPECT_LE(kept, kKeptBound) << where << " left " << kept << " bytes behind";
      // Small texts are left out because fixed costs would swamp the ratio: 1 KiB spent on a
      // 2-byte text would already be 512 bytes per byte.
      if (payload.size() >= (1u << 20)) worstRatio = std::max(worstRatio, double(used) / double(payload.size()));
    }
  }
  std::cout << "hostile payloads read by the contracts: " << tried << " (" << Rows().size() << " texts, "
            << std::size(kContracts) << " contracts), at most " << worstRatio
            << " bytes of heap per byte of a large payload\n";
}

TEST_F(HostilePayloads, MembersOfTheWrongTypeAreRejected) {
  for (const WrongType& row : kWrongTypes) {
    EXPECT_FALSE(Parse(row.contract, OpenPayload(row.contract) + "," + row.member + "}"))
        << row.member << " read as " << ContractName(row.contract);
  }
}

TEST_F(HostilePayloads, StringValuesArriveWholeAndDecoded) {
  struct Case {
    std::string uid;  // as JSON text, between the quotes
    std::string expected;
  };
  // The surrogate pair D83D DE00 combines to 0x10000 + 0xF400 + 0x200 = U+1F600, four bytes in
  // UTF-8. The expected string with the nul needs its length of 3, or it would compare as just
  // "a".
  const Case cases[] = {
      {R"(a\u0000b)", std::string("a\0b", 3)},
      {R"(\uD83D\uDE00)", "\xF0\x9F\x98\x80"},
      {R"(\u00e9\"\\\/)", "\xC3\xA9\"\\/"},
      {std::string(kHuge, 'u'), std::string(kHuge, 'u')},
  };
  for (const Case& c : cases) {
    Contracts::Ref02 ref;
    ASSERT_TRUE(ref.FromJsonString("{\"uid\":\"" + c.uid + "\"}")) << c.uid.substr(0, 40);
    // Compares inside EXPECT_TRUE, and the message is cut to 40 characters, so a mismatch in the
    // 64 MiB case does not print both strings.
    EXPECT_TRUE(ref.uid == c.expected) << c.uid.substr(0, 40);
  }
}

// A known key given twice counts the last time, in every contract.
TEST_F(HostilePayloads, DuplicateKnownKeysGiveTheLastValue) {
  struct Case {
    Contract contract;
    std::string again;  // the known member once more, after OpenPayload's "k"
  };
  const Case cases[] = {
      {Contract::Ref02, R"("uid":"second")"},
      {Contract::Ref10, R"("payload":"second")"},
      {Contract::Pair, R"("value":"second")"},
      {Contract::Occ10, R"("occurrenceIds":["second"])"},
      {Contract::Occ15, R"("occurrenceIds":["second"])"},
  };
  for (const Case& c : cases) {
    std::string known;
    // For Ref02 the object reads "uid":"k" first and "uid":"second" last. For selections the later
    // array must replace the earlier one: if ids were appended, the first would still be "k".
    const bool parsed = Parse(c.contract, OpenPayload(c.contract) + "," + c.again + "}", &known);
    EXPECT_TRUE(parsed) << ContractName(c.contract);
    if (parsed) {
      EXPECT_EQ(known, "second") << ContractName(c.contract);
    }
  }
}

// Through the type factories: a payload that does not parse gives exactly
// one assertion report and nothing to the service; one that parses gives
// its UID or object and no report.
TEST_F(HostilePayloads, TypeFactoriesSkipWithOneReportOrPassOn) {
  using Orvik::PDM::Tovix::Interop::ApplicationEventFactory;
  struct Route {
    std::string type;
    Contract contract;
  };
  // Each type must be paired with the contract its type factory reads, since the loop below
  // predicts the factory's behaviour by parsing with that contract.
  const Route routes[] = {{ObjectRef::UID_TYPE(), Contract::Ref02},
                          {ObjectRef::OCCURRENCE_TYPE(), Contract::Occ10},
                          {ObjectRef::OCCURRENCE2_TYPE(), Contract::Occ15}};
  ApplicationEventFactory factory;
  Settle();
  MACH__checking_level = 1;
  std::size_t tried = 0;
  for (const Hostile& row : Rows()) {
    for (const Route& route : routes) {
      const std::string payload = PayloadOf(route.contract, row);
      // The direct parse sets the expectation instead of row.expect, so Either rows are checked as
      // well: whatever the contract decides, the factory must decide the same.
      const bool parsed = Parse(route.contract, payload);
      ProviderList providers;
      factory.CreateKindCEvents({MakeRef(route.type, payload)}, providers);
      ++tried;
      // Calls and reports are taken in every round, because the checks below count exactly those
      // of one row; leftovers would be charged to the next.
      const std::vector<Standin::HostCall> calls = Standin::TakeHostCalls();
      const std::vector<Standin::AssertionReport> reports = Standin::TakeAssertionReports();
      const std::string where = row.name + " as " + ContractName(route.contract);
      EXPECT_EQ(reports.size(), parsed ? 0u : 1u) << where;
      // The service is called once even when the only reference was skipped, then with empty
      // lists. The check is fatal because calls[0] is read next.
      ASSERT_EQ(calls.size(), 1u) << where;
      // The sum covers all three routes, whether the payload ends up as a UID or as an object.
      EXPECT_EQ(calls[0].uids.size() + calls[0].objects.size(), parsed ? 1u : 0u) << where;
      EXPECT_EQ(providers.size(), parsed ? 1u : 0u) << where;
    }
  }
  std::cout << "hostile payloads through the type factories: " << tried << "\n";
}

// A named reference whose value is itself hostile: the selection parses,
// the reference stays empty or takes what parsed, and nothing is reported.
TEST_F(HostilePayloads, HostileNamedReferenceValuesNeitherDropTheEntryNorReport) {
  using Orvik::PDM::Tovix::Interop::ApplicationEventFactory;
  ApplicationEventFactory factory;
  Settle();
  MACH__checking_level = 1;
  std::size_t tried = 0;
  for (const Hostile& row : Rows()) {
    const std::string value = PayloadOf(Contract::Ref02, row);
    // The hostile text is quoted into a JSON string, so the outer selection stays well formed and
    // the text is only read as JSON when the reference itself is parsed.
    const std::string payload =
        R"({"occurrenceIds":["o"],"namedRefs":[{"key":"Xel0Element","value":)" + Quote(value) + "}]}";
    Contracts::Occ15 selection;
    ASSERT_TRUE(selection.FromJsonString(payload)) << row.name;
    // Fatal because namedRefs[0] is read below. It also shows that the entry survives the
    // selection's own parse, whatever its value holds.
    ASSERT_EQ(selection.namedRefs.size(), 1u) << row.name;

    ProviderList providers;
    factory.CreateKindCEvents({MakeRef(ObjectRef::OCCURRENCE2_TYPE(), payload)}, providers);
    ++tried;
    const std::vector<Standin::HostCall> calls = Standin::TakeHostCalls();
    EXPECT_TRUE(Standin::TakeAssertionReports().empty()) << row.name;
    ASSERT_EQ(calls.size(), 1u) << row.name;
    ASSERT_EQ(calls[0].objects.size(), 1u) << row.name;
    std::string known;
    // Judges the value as the selection decoded it, not the text that went in, so the expectation
    // follows what the factory was actually given.
    if (Parse(Contract::Ref02, selection.namedRefs[0].value, &known)) {
      // The expected UID ends at the first nul: "a", nul, "b" would be expected as "a". Without a
      // nul, find returns npos and substr keeps the whole text.
      EXPECT_EQ(calls[0].objects[0].uid, known.substr(0, known.find('\0'))) << row.name;
    } else {
      // Member rows carry a valid "uid":"k" before the broken part, so a reader that stored
      // members as it went would leave "k" here. A failed value must count as wholly unread.
      EXPECT_EQ(calls[0].objects[0].uid, "") << row.name << ": a failed read left something behind";
    }
  }
  std::cout << "hostile named-reference values: " << tried << "\n";
}

}  // namespace
}  // namespace Robustness
