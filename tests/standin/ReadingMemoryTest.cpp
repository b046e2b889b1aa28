// What reading costs in heap memory: after the first read a thread reuses
// its parser and buffer, and a very large document leaves nothing behind.

#include <gtest/gtest.h>

#include <string>

#include "contracts/ContractDump.h"
#include "Standin/Memory.h"
#include "support/FailureCountdown.h"

namespace {

using namespace ContractTest;
using Standin::GetAllocationStats;
using Standin::Source;

TEST(ReadingMemory, WarmReadAllocatesOnlyTheResult) {
  ASSERT_TRUE(Standin::IsGlobalHeapCounted());
  // Strings this short live inside std::string; the only result that needs
  // the heap is a list's storage.
  const std::string text = R"({"extra":"e","uid":"u","type":"t","unknown":[1,2,{"x":"y"}]})";
  ObjRef warmUp;
  ASSERT_TRUE(warmUp.FromJsonString(text));

  ObjRef ref;
  const std::size_t before = GetAllocationStats(Source::GlobalHeap).allocations;
  ASSERT_TRUE(ref.FromJsonString(text));
  EXPECT_EQ(GetAllocationStats(Source::GlobalHeap).allocations, before);
  EXPECT_EQ(ref.uid, "u");

  const std::string pairs = R"({"namedRefs":[{"key":"a","value":"b"},{"key":"c"}]})";
  OccSelection2 named;
  const std::size_t beforeList = GetAllocationStats(Source::GlobalHeap).allocations;
  ASSERT_TRUE(named.FromJsonString(pairs));
  EXPECT_EQ(GetAllocationStats(Source::GlobalHeap).allocations, beforeList + 1);
  EXPECT_EQ(named.namedRefs.size(), 2u);
}

TEST(ReadingMemory, LargeDocumentLeavesNoBuffersBehind) {
  ObjRef warmUp;
  ASSERT_TRUE(warmUp.FromJsonString(R"({"uid":"u"})"));
  const std::size_t before = GetAllocationStats(Source::GlobalHeap).liveBytes;
  {
    ObjRef ref;
    ASSERT_TRUE(ref.FromJsonString(R"({"extra":")" + std::string(4u << 20, 'x') + R"("})"));
    EXPECT_EQ(ref.extra.size(), 4u << 20);
  }
  EXPECT_LE(GetAllocationStats(Source::GlobalHeap).liveBytes, before);
}

TEST(ReadingMemory, FailedAllocationThrowsAndLeavesTheContract) {
  OccSelection1 selection = Filled<OccSelection1>();
  const std::string before = Dump(selection);
  const std::string text = R"({"occurrenceIds":["a fairly long occurrence id, beyond any short-string buffer"]})";
  ASSERT_TRUE(OccSelection1().FromJsonString(text));  // warm the thread's parser
  TestSupport::FailureCountdown countdown = TestSupport::FailureCountdown::OfAllocations(Source::GlobalHeap);
  bool read = false;
  while (countdown.Next()) {
    if (!countdown.Run<std::bad_alloc>([&] { read = selection.FromJsonString(text); })) break;
    EXPECT_EQ(Dump(selection), before) << "allocation " << countdown.Turn();
  }
  EXPECT_TRUE(read);
  EXPECT_GT(countdown.Failures(), 0u) << "the read allocated nothing";
  EXPECT_EQ(selection.occurrenceIds.size(), 1u);
}

// A fresh contract is read straight into its members: each failed
// allocation on the way leaves it empty again.
TEST(ReadingMemory, FailedAllocationLeavesAFreshContractEmpty) {
  const std::string longText = "a fairly long text, beyond any short-string buffer";
  const std::string text = R"({"occurrenceIds":[")" + longText + R"(",")" + longText + R"("],"namedRefs":[{"key":")" +
                           longText + R"(","value":")" + longText + R"("},{"key":"k"}]})";
  ASSERT_TRUE(OccSelection2().FromJsonString(text));  // warm the thread's parser
  const std::string empty = Dump(OccSelection2());
  std::size_t failures = 0;
  for (std::size_t n = 1;; ++n) {
    OccSelection2 selection;
    Standin::FailAllocationAt(Source::GlobalHeap, n);
    try {
      const bool read = selection.FromJsonString(text);
      Standin::FailAllocationAt(Source::GlobalHeap, 0);
      EXPECT_TRUE(read);
      break;
    } catch (const std::bad_alloc&) {
      ++failures;
      EXPECT_EQ(Dump(selection), empty) << "allocation " << n;
    }
  }
  // Two lists, their four long strings and the second pair's element.
  EXPECT_GE(failures, 6u);
}

}  // namespace
