// The stand-in's record of reads: the reason of each way a text is refused,
// with its member's path and byte; what each read leaves in the record; and
// that recording is off unless asked for, per thread, takes nothing from the
// host allocator and changes no verdict.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "Standin/ContractReads.h"
#include "Standin/Memory.h"
#include "contracts/ContractDump.h"
#include "support/FailureCountdown.h"

namespace {

using namespace ContractTest;
using Standin::ContractKind;
using Standin::ExplainContractRead;

// Turns recording on for one test and leaves it off after.
class Recording : public testing::Test {
 protected:
  void SetUp() override {
    Standin::RecordContractReads(true);
    Standin::TakeContractReads();
  }
  void TearDown() override { Standin::RecordContractReads(false); }
};

struct Refusal {
  ContractKind kind;
  std::string text;
  const char* why;
};

// A member holding lists nested levels deep.
std::string Nested(std::size_t levels, const std::string& key = "extra") {
  return "{\"" + key + "\": " + std::string(levels, '[') + std::string(levels, ']') + "}";
}

const std::vector<Refusal>& Refusals() {
  using enum ContractKind;
  static const std::vector<Refusal> refusals = {
      // Not JSON. An offset is where the first byte that cannot continue
      // the text stands ("no" begins no literal), or the end.
      {ObjRef, "not json", "not JSON: not a JSON value, at byte 1"},
      {ObjRef, "", "not JSON: the text is empty, at byte 0"},
      {ObjRef, R"({"uid": "A")", "not JSON: the text ends inside an object, at byte 11"},
      {ObjRef, R"({"uid": "AB)", "uid: not JSON: the text ends inside a string, at byte 11"},
      {ObjRef, R"({"uid": "A"} x)", "not JSON: more text after the value, at byte 13"},
      {ObjRef, R"({"uid": 01})", "uid: not JSON: a number with a leading zero, at byte 8"},
      {ObjRef, "{\"uid\": \"\xff\"}", "uid: not JSON: invalid UTF-8, at byte 9"},
      {ObjRef, "{\"uid\": \"\xed\xa0\x80\"}", "uid: not JSON: invalid UTF-8, at byte 9"},
      {ObjRef, "{\"uid\": \"a\x01\"}", "uid: not JSON: a control character in a string, which must be escaped, at byte 10"},
      {ObjRef, std::string("{\"uid\": \"a\0b\"}", 14), "uid: not JSON: a zero byte, at byte 10"},
      {ObjRef, std::string("{\"uid\": \"a\"}\0", 13), "not JSON: a zero byte, at byte 12"},
      {OccSelection, "{\"a b\": {\"c\": \"\xff\"}}", "[\"a b\"].c: not JSON: invalid UTF-8, at byte 15"},
      // A name may not start with a digit; it may hold one after.
      {OccSelection, "{\"1a\": {\"b2\": \"\xff\"}}", "[\"1a\"].b2: not JSON: invalid UTF-8, at byte 15"},
      // Eight steps are written whole, nine keep the first four and the last
      // two.
      {ObjRef, "{\"a\": [[[[[[[\"\xff\"]]]]]]]}", "a[0][0][0][0][0][0][0]: not JSON: invalid UTF-8, at byte 14"},
      {ObjRef, "{\"a\": [[[[[[[[\"\xff\"]]]]]]]]}",
       "a[0][0][0]\u2026(3 levels)[0][0]: not JSON: invalid UTF-8, at byte 15"},
      // JSON that the reader refuses.
      {ObjRef, R"({"uid": "\udc00"})", "uid: a \\u escape of a lone surrogate, at byte 9"},
      {ObjRef, R"({"uid": "\ud800"})", "uid: a \\u escape of a lone surrogate, at byte 9"},
      // A pair, then a low surrogate on its own.
      {ObjRef, R"({"uid": "x\ud834\udd1e\udc00"})", "uid: a \\u escape of a lone surrogate, at byte 22"},
      {ObjRef, R"({"uid": 18446744073709551616})", "uid: an integer beyond 64 bits, at byte 8"},
      {ObjRef, R"({"uid": -9223372036854775809})", "uid: an integer beyond 64 bits, at byte 8"},
      {ObjRef, R"({"uid": 1e400})", "uid: a number beyond the range of a double, at byte 8"},
      {ObjRef, R"({"uid": 1.8e308})", "uid: a number beyond the range of a double, at byte 8"},
      // 1 + 1024 levels; 10 is where the first bracket stands.
      {ObjRef, Nested(1024), "extra[0][0][0]\u2026(1018 levels)[0][0]: nested deeper than 1024 levels, at byte 1033"},
      // A member of the wrong type.
      {ObjRef, R"({"uid": 27})", "uid: expected a string, got a number, at byte 8"},
      {ObjRef, R"({"type": true})", "type: expected a string, got true, at byte 9"},
      {ObjRef, R"({"extra": null})", "extra: expected a string, got null, at byte 10"},
      {ObjRef, "[]", "expected an object, got a list, at byte 0"},
      {ObjRef, R"("uid")", "expected an object, got a string, at byte 0"},
      {ObjRef, R"({"uid": "A", "uid": 5})", "uid: expected a string, got a number, at byte 20"},
      {ObjRef, R"({"other": 5, "uid": [1]})", "uid: expected a string, got a list, at byte 20"},
      // 1024 levels are read; then the member's type is what is wrong.
      {ObjRef, Nested(1023), "extra: expected a string, got a list, at byte 10"},
      // simdjson reads 0e99999 as 0, RapidJSON refuses it.
      {ObjRef, R"({"x": 0e99999, "uid": 5})", "uid: expected a string, got a number, at byte 22"},
      {OccSelection, R"({"occurrenceIds": "o1"})", "occurrenceIds: expected a list, got a string, at byte 18"},
      {OccSelection, R"({"occurrenceIds": ["a", 2]})", "occurrenceIds[1]: expected a string, got a number, at byte 24"},
      {OccSelection, R"({"product": []})", "product: expected an object, got a list, at byte 12"},
      {OccSelection, R"({"product": {"uid": 27}})", "product.uid: expected a string, got a number, at byte 20"},
      {OccSelection, R"({"element": {"type": {}}})", "element.type: expected a string, got an object, at byte 21"},
      {OccSelection2, R"({"namedRefs": {}})", "namedRefs: expected a list, got an object, at byte 14"},
      {OccSelection2, R"({"namedRefs": ["x"]})", "namedRefs[0]: expected an object, got a string, at byte 15"},
      {OccSelection2, R"({"namedRefs": [{"key": 1}]})", "namedRefs[0].key: expected a string, got a number, at byte 23"},
      {OccSelection2, R"({"namedRefs": [{"key": "product", "value": {"uid": "P"}}]})",
       "namedRefs[0].value: expected a string, got an object, at byte 43"},
      {OccSelection2, R"({"occurrenceIds": [null]})", "occurrenceIds[0]: expected a string, got null, at byte 19"},
      {TypedRef, R"({"payload": {}})", "payload: expected a string, got an object, at byte 12"},
      {Pair, R"({"key": "k", "value": 1})", "value: expected a string, got a number, at byte 22"},
      // Not JSON wins over a member of the wrong type before it, as the
      // reader validates the whole text first.
      {ObjRef, R"({"uid": 5, })", "not JSON: expected a member name in double quotes, at byte 11"},
  };
  return refusals;
}

TEST(ContractReads, EveryRefusalHasItsReasonAndByte) {
  for (const Refusal& refusal : Refusals()) {
    SCOPED_TRACE(Show(refusal.text.substr(0, 80)));
    EXPECT_EQ(ExplainContractRead(refusal.kind, refusal.text), refusal.why);
  }
}

TEST(ContractReads, WhatIsReadHasNoReason) {
  for (const auto& [kind, text] : std::vector<std::pair<ContractKind, std::string>>{
           {ContractKind::ObjRef, R"({"uid": "\ud834\udd1e", "n": [0e99999, -0, 1e-400]})"},
           {ContractKind::ObjRef, Nested(1023, "other")},
           {ContractKind::OccSelection2, R"({"namedRefs": [{"key": "product", "value": "not JSON either"}]})"}}) {
    SCOPED_TRACE(text.substr(0, 80));
    EXPECT_EQ(ExplainContractRead(kind, text), "");
  }
}

TEST_F(Recording, RecordsEachReadInOrder) {
  ObjRef named, unnamed, refused;
  OccSelection1 selection;
  OccSelection2 selection2, refused2;
  ASSERT_TRUE(named.FromJsonString(R"({"uid": "U"})"));
  ASSERT_TRUE(unnamed.FromJsonString(R"({"type": "T"})"));
  ASSERT_FALSE(refused.FromJsonString(R"({"uid": 27})"));
  ASSERT_TRUE(selection.FromJsonString(R"({"element": {"uid": "E"}})"));
  ASSERT_TRUE(selection2.FromJsonString(
      R"({"namedRefs": [{"key": "Xel0Element", "value": "{}"}, {"key": "odd", "value": "x"}, {"value": ""}]})"));
  ASSERT_FALSE(refused2.FromJsonString("{"));

  const Standin::ContractReads records = Standin::TakeContractReads();
  ASSERT_EQ(records.reads.size(), 6u);
  const auto& reads = records.reads;
  EXPECT_EQ(reads[0].contract, ContractKind::ObjRef);
  EXPECT_TRUE(reads[0].ok);
  EXPECT_FALSE(reads[0].uidEmpty);
  EXPECT_EQ(reads[0].size, 12u);
  EXPECT_EQ(records.Why(reads[0]), "");
  EXPECT_TRUE(reads[1].uidEmpty);
  EXPECT_FALSE(reads[2].ok);
  EXPECT_EQ(records.Why(reads[2]), "uid: expected a string, got a number, at byte 8");
  // A refused read leaves the contract, and so its empty UID.
  EXPECT_TRUE(reads[2].uidEmpty);
  // An occurrence of the older generation names no product here.
  EXPECT_EQ(reads[3].contract, ContractKind::OccSelection);
  EXPECT_TRUE(reads[3].uidEmpty);
  EXPECT_EQ(reads[4].contract, ContractKind::OccSelection2);
  const auto keys = records.Keys(reads[4]);
  EXPECT_EQ(std::vector<std::string>(keys.begin(), keys.end()), (std::vector<std::string>{"Xel0Element", "odd", ""}));
  EXPECT_FALSE(reads[5].ok);
  EXPECT_TRUE(records.Keys(reads[5]).empty());
  EXPECT_EQ(records.Why(reads[5]), "not JSON: the text ends inside an object, at byte 1");

  // Taken means gone.
  EXPECT_TRUE(Standin::TakeContractReads().reads.empty());
}

TEST(ContractReads, NothingIsRecordedUnlessAsked) {
  ObjRef ref;
  ASSERT_FALSE(ref.FromJsonString("{"));
  EXPECT_TRUE(Standin::TakeContractReads().reads.empty());

  // Turning it off drops what was recorded.
  Standin::RecordContractReads(true);
  ASSERT_TRUE(ref.FromJsonString("{}"));
  Standin::RecordContractReads(false);
  EXPECT_TRUE(Standin::TakeContractReads().reads.empty());
}

TEST_F(Recording, EachThreadRecordsItsOwn) {
  std::thread other([] {
    ObjRef ref;
    static_cast<void>(ref.FromJsonString("{}"));
    // Not asked for on this thread.
    EXPECT_TRUE(Standin::TakeContractReads().reads.empty());
  });
  other.join();
  ObjRef ref;
  ASSERT_TRUE(ref.FromJsonString("{}"));
  EXPECT_EQ(Standin::TakeContractReads().reads.size(), 1u);
}

TEST_F(Recording, ExplainingIsNotARead) {
  EXPECT_NE(ExplainContractRead(ContractKind::ObjRef, "{"), "");
  EXPECT_TRUE(Standin::TakeContractReads().reads.empty());
}

// Every read of the table, refusals explained included, leaves the host
// allocator as it was, and every verdict and contract is what it is when
// nothing is recorded.
TEST_F(Recording, TakesNothingFromTheHostAllocatorAndChangesNoVerdict) {
  const auto readAll = [] {
    std::string dumps;
    for (const Refusal& refusal : Refusals()) {
      OccSelection2 selection;
      ObjRef ref;
      dumps += selection.FromJsonString(refusal.text) ? "+" + Dump(selection) : "-";
      dumps += ref.FromJsonString(refusal.text) ? "+" + Dump(ref) : "-";
    }
    return dumps;
  };
  const std::size_t before = Standin::GetAllocationStats(Standin::Source::HostAllocator).allocations;
  const std::string recorded = readAll();
  EXPECT_EQ(Standin::GetAllocationStats(Standin::Source::HostAllocator).allocations, before);
  EXPECT_EQ(Standin::TakeContractReads().reads.size(), 2 * Refusals().size());

  Standin::RecordContractReads(false);
  EXPECT_EQ(readAll(), recorded);
}

// A failure to record comes before the read: the contract and the record
// stay as they were, and the read that follows is recorded whole.
TEST_F(Recording, FailedAllocationLeavesNoHalfRecord) {
  ASSERT_TRUE(Standin::IsGlobalHeapCounted());
  const std::string text = R"({"namedRefs": [{"key": "a fairly long key, beyond any short-string buffer"}], "x": 5)";
  TestSupport::FailureCountdown countdown = TestSupport::FailureCountdown::OfAllocations(Standin::Source::GlobalHeap);
  while (countdown.Next()) {
    SCOPED_TRACE("allocation " + std::to_string(countdown.Turn()));
    OccSelection2 selection;
    Standin::TakeContractReads();
    const bool threw = countdown.Run<std::bad_alloc>([&] { static_cast<void>(selection.FromJsonString(text)); });
    const Standin::ContractReads records = Standin::TakeContractReads();
    if (!threw) {
      ASSERT_EQ(records.reads.size(), 1u);
      EXPECT_EQ(records.Why(records.reads[0]),
                "not JSON: the text ends inside an object, at byte " + std::to_string(text.size()));
      break;
    }
    EXPECT_TRUE(records.reads.empty());
    EXPECT_TRUE(records.reasons.empty());
    EXPECT_TRUE(selection.namedRefs.empty());
  }
  EXPECT_GT(countdown.Failures(), 0u) << "the read allocated nothing";
}

}  // namespace
