// vornelink-host diff at the edges of what it compares: values at the
// length where they are cut, wildcards over several elements and over
// none, line endings, and calls that only one side has.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/Process.h"

namespace VornelinkHostTest {
namespace {

const std::string kHost = VORNELINK_HOST_PATH;

// One call, uids and what stands for a note filled in.
std::string Line(int call, const std::string& uids1, const std::string& uids2 = R"(["X"])",
                 const std::string& note = R"("n")") {
  return R"({"call":)" + std::to_string(call) +
         R"(,"op":"CreateKindAEvents","host":[{"service":"event","uids":)" + uids1 +
         R"(},{"service":"event","uids":)" + uids2 + R"(}],"assertions":[],"notes":[)" + note + "]}\n";
}

class DiffEdges : public testing::Test {
 protected:
  ProcessResult RunDiff(const std::string& a, const std::string& b, const std::vector<std::string>& options = {}) {
    std::vector<std::string> args = {"diff", scratch_.Write("a.jsonl", a), scratch_.Write("b.jsonl", b)};
    args.insert(args.end(), options.begin(), options.end());
    return RunProcess(kHost, args, "", scratch_.Path());
  }

  ScratchFolder scratch_;
};

TEST_F(DiffEdges, ValuesAreCutAfterTwoHundredBytesOnACharacter) {
  struct Case {
    const char* name;
    std::string value;  // B's uid
    std::string shown;
  };
  // A string of 198 letters is 200 bytes with its quotes: shown whole.
  const std::string fits(198, 'x');
  // Two-byte characters after the quote: byte 200 is the second of one.
  std::string accents;
  for (int i = 0; i < 120; ++i) accents += "\xc3\xa9";
  std::string cutAccents;
  for (int i = 0; i < 99; ++i) cutAccents += "\xc3\xa9";
  const std::vector<Case> cases = {
      {"200 bytes", fits, '"' + fits + '"'},
      {"201 bytes", fits + "y", '"' + fits + "y\u2026 (201 bytes)"},
      {"two-byte characters", accents, '"' + cutAccents + "\u2026 (242 bytes)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = RunDiff(Line(0, R"(["A"])"), Line(0, "[\"" + c.value + "\"]"));
    EXPECT_EQ(result.exitCode, 1) << result.err;
    EXPECT_EQ(result.out, "call 0, host[0].uids[0]:\n  - \"A\"\n  + " + c.shown +
                              "\nthe traces differ: 1 of 1 call differ (1 difference)\n");
  }
}

TEST_F(DiffEdges, WildcardsLeaveOutEveryElementAndNameNothingInAnEmptyList) {
  // Both host calls differ: the wildcard must leave out the second as well.
  const ProcessResult both = RunDiff(Line(0, R"(["A"])", R"(["B"])"), Line(0, R"(["C"])", R"(["D"])"),
                                     {"--ignore", "host[*].uids"});
  EXPECT_EQ(both.exitCode, 0) << both.out;
  EXPECT_EQ(both.out, "the traces agree: 1 call\n");
  EXPECT_EQ(both.err, "");

  // Every list of assertions is empty: [*] names nothing there.
  const ProcessResult empty = RunDiff(Line(0, R"(["A"])"), Line(0, R"(["A"])"), {"--ignore", "assertions[*]"});
  EXPECT_EQ(empty.exitCode, 0);
  EXPECT_EQ(empty.err,
            "vornelink-host: diff: --ignore assertions[*] named no member of any line of either trace, so it left "
            "nothing out; paths look like reads, notes or host[*].uids\n");

  // An index one past the end names nothing, and adds no element.
  const ProcessResult past = RunDiff(Line(0, R"(["A"])"), Line(0, R"(["A"])"), {"--ignore", "host[2]"});
  EXPECT_EQ(past.exitCode, 0);
  EXPECT_NE(past.err.find("--ignore host[2] named no member"), std::string::npos) << past.err;
  const ProcessResult last = RunDiff(Line(0, R"(["A"])"), Line(0, R"(["B"])", R"(["C"])"), {"--ignore", "host[1]"});
  EXPECT_EQ(last.exitCode, 1);
  EXPECT_EQ(last.err, "");
  EXPECT_EQ(last.out.rfind("call 0, host[0].uids[0]:\n", 0), 0u) << last.out;
}

TEST_F(DiffEdges, LinesEndingInCarriageReturnsAndBlankOnesCompareAsTheirJson) {
  std::string crlf = Line(0, R"(["A"])") + Line(1, R"(["A"])");
  std::string::size_type at = 0;
  while ((at = crlf.find('\n', at)) != std::string::npos) {
    crlf.replace(at, 1, "\r\n\r\n");
    at += 4;
  }
  const ProcessResult result = RunDiff(Line(0, R"(["A"])") + Line(1, R"(["A"])"), crlf);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "the traces agree: 2 calls\n");
}

TEST_F(DiffEdges, CallsOnlyOneSideHasAreCountedOnTheirSide) {
  const std::string two = Line(0, R"(["A"])") + Line(1, R"(["A"])");
  const ProcessResult result = RunDiff(two, two + Line(2, R"(["A"])") + Line(3, R"(["A"])"));
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.out,
            "call 2: only in B\ncall 3: only in B\nthe traces differ: 2 calls agree, 2 calls only in B\n");
  // Lines without a call number are numbered by their place.
  const ProcessResult unnumbered = RunDiff("{\"op\":\"x\"}\n", "{\"op\":\"x\"}\n{\"op\":\"y\"}\n");
  EXPECT_EQ(unnumbered.out, "call 1: only in B\nthe traces differ: 1 call agrees, 1 call only in B\n");
}

TEST_F(DiffEdges, OnlyOneTraceComesFromStandardInput) {
  const ProcessResult result = RunProcess(kHost, {"diff", "-", "-"}, "", scratch_.Path());
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.err, "vornelink-host: only one of the traces can come from standard input\n");
  const std::string a = scratch_.Write("a.jsonl", Line(0, R"(["A"])"));
  const ProcessResult piped = RunProcess(kHost, {"diff", a, "-"}, Line(0, R"(["A"])"), scratch_.Path());
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, "the traces agree: 1 call\n");
}

}  // namespace
}  // namespace VornelinkHostTest
