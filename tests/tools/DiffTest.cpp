// vornelink-host diff on pairs of traces: what it prints and how it exits
// (0 agree, 1 differ, 2 trouble).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/Process.h"

namespace VornelinkHostTest {
namespace {

// Runs the vornelink-host binary on trace files written to a scratch folder and checks its exit
// code, standard output and standard error. Trace B is often made by editing the text of one fixed
// trace, so a case differs from A in just the part it names. Differences are expected on standard
// output, warnings and refusals on standard error. The paths printed there use the notation that
// --ignore takes.
const std::string kHost = VORNELINK_HOST_PATH;

// Two calls as run prints them, the second with two aggregations.
const std::string kTrace =
    R"({"call":0,"op":"CreateKindAEvents","host":[{"service":"event","op":"CreateUidKindAEvents","uids":["A","B"]}],"assertions":[],"providers":[],"reads":[{"list":"objects","ref":2,"contract":"UidObject","ok":false,"why":"uid: expected a string, got a number, at byte 8"}],"notes":[]}
{"call":1,"op":"CreateKindBEvents","host":[],"assertions":[],"providers":[{"eventType":2,"providers":[]},{"eventType":3,"providers":[]}],"reads":[],"notes":[]}
)";

// Changes the first match only, in its own copy of the text. Both lines of kTrace end in
// "notes":[]}, so an edit of that lands in call 0. If from does not occur, the check reports it
// and replace throws std::out_of_range, as npos lies beyond the text; no case runs on an unedited
// trace.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

struct DiffCase {
  const char* name;
  std::string b;  // against kTrace
  std::vector<std::string> options;
  int exitCode;
  std::string out;
};

std::vector<DiffCase> DiffCases() {
  const std::string otherReason =
      Replaced(kTrace, "got a number, at byte 8", "got null, at byte 8");
  // Swaps the two elements of call 1's providers. Place by place that would be two differences, in
  // providers[0].eventType and providers[1].eventType; the list is expected once, as reordered.
  const std::string reordered =
      Replaced(kTrace, R"({"eventType":2,"providers":[]},{"eventType":3,"providers":[]})",
               R"({"eventType":3,"providers":[]},{"eventType":2,"providers":[]})");
  // The summary counts calls first, then differences: a changed UID and an added member, both in
  // call 0, give 1 of 2 calls and 2 differences. A call that one trace lacks is counted apart from
  // those that differ.
  return {
      {"identical", kTrace, {}, 0, "the traces agree: 2 calls\n"},
      // Blank lines and the layout of a line do not count.
      {"laid out otherwise", "\n" + Replaced(kTrace, R"("call":1,)", R"( "call" : 1 , )") + "\n\n", {}, 0,
       "the traces agree: 2 calls\n"},
      {"a changed provider order", reordered, {}, 1,
       "call 1, providers: the same elements in another order\n"
       R"(  - [{"eventType":2,"providers":[]},{"eventType":3,"providers":[]}])" "\n"
       R"(  + [{"eventType":3,"providers":[]},{"eventType":2,"providers":[]}])" "\n"
       "the traces differ: 1 of 2 calls differ (1 difference)\n"},
      {"a missing call", kTrace.substr(0, kTrace.find('\n') + 1), {}, 1,
       "call 1: only in A\nthe traces differ: 1 call agrees, 1 call only in A\n"},
      {"different reasons", otherReason, {}, 1,
       "call 0, reads[0].why:\n"
       R"(  - "uid: expected a string, got a number, at byte 8")" "\n"
       R"(  + "uid: expected a string, got null, at byte 8")" "\n"
       "the traces differ: 1 of 2 calls differ (1 difference)\n"},
      {"different reasons, reads ignored", otherReason, {"--ignore", "reads"}, 0, "the traces agree: 2 calls\n"},
      {"a UID and a member, each side", Replaced(Replaced(kTrace, R"(["A","B"])", R"(["A","C"])"), R"("notes":[]})", R"("notes":[],"input":{}})"), {}, 1,
       "call 0, host[0].uids[1]:\n  - \"B\"\n  + \"C\"\n"
       "call 0, input:\n  - (none)\n  + {}\n"
       "the traces differ: 1 of 2 calls differ (2 differences)\n"},
      {"the UIDs of every host call ignored", Replaced(kTrace, R"(["A","B"])", R"(["A","C"])"), {"--ignore=host[*].uids"}, 0,
       "the traces agree: 2 calls\n"},
      // The elements after an ignored one keep their places.
      {"a list element ignored", Replaced(kTrace, R"(["A","B"])", R"(["X","C"])"), {"--ignore=host[0].uids[0]"}, 1,
       "call 0, host[0].uids[1]:\n  - \"B\"\n  + \"C\"\n"
       "the traces differ: 1 of 2 calls differ (1 difference)\n"},
      // A quoted key holds an escaped quote, and the path of a difference
      // writes it so.
      {"a member whose name has a quote", Replaced(kTrace, R"("notes":[]})", R"("notes":[],"q\"r":1})"),
       {"--ignore", R"(["q\"r"])"}, 0, "the traces agree: 2 calls\n"},
      {"a member whose name has a quote, not ignored", Replaced(kTrace, R"("notes":[]})", R"("notes":[],"q\"r":1})"),
       {}, 1, "call 0, [\"q\\\"r\"]:\n  - (none)\n  + 1\nthe traces differ: 1 of 2 calls differ (1 difference)\n"},
  };
}

class Diff : public testing::Test {
 protected:
  // Both files are written again under the same names on each call, so a loop over cases can share
  // one folder.
  ProcessResult RunDiff(const std::string& b, const std::vector<std::string>& options) {
    // The order matters: the first path is A, whose values are printed with a minus.
    std::vector<std::string> args = {"diff", scratch_.Write("a.jsonl", kTrace), scratch_.Write("b.jsonl", b)};
    args.insert(args.end(), options.begin(), options.end());
    return RunProcess(kHost, args, "", scratch_.Path());
  }

  // GoogleTest builds a fixture object for each test, so no test finds the files of another.
  ScratchFolder scratch_;
};

TEST_F(Diff, PrintsEachDifferenceAndExitsAsDiffDoes) {
  for (const DiffCase& c : DiffCases()) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = RunDiff(c.b, c.options);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    EXPECT_EQ(result.out, c.out);
    // This holds for the rows with --ignore too: each of their paths names something in at least
    // one trace, so no warning is due.
    EXPECT_EQ(result.err, "");
  }
}

// With 1 taken by traces that differ, a script needs the 2 to tell input that cannot be compared
// from a real difference.
TEST_F(Diff, TroubleIsTwo) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  const std::string a = scratch_.Write("a.jsonl", kTrace);
  const std::string broken = scratch_.Write("broken.jsonl", kTrace + "{\"call\": 2,\n");
  const std::string list = scratch_.Write("list.jsonl", "[]\n");
  // Valid by the grammar of JSON, but the range of a double ends near 1.8e308.
  const std::string huge = scratch_.Write("huge.jsonl", "{\"call\": 0, \"x\": 1e400}\n");
  // Far deeper than a session lets a payload be; "{" and "[" alike, and
  // brackets in a string do not count.
  const std::string deep = scratch_.Write(
      "deep.jsonl", "{\"call\": 0, \"s\": \"[[[\", \"x\": " + std::string(15000, '[') + std::string(15000, '{') +
                        std::string(15000, '}') + std::string(15000, ']') + "}\n");
  // What is taken for a trace most often: a session, and run's --pretty output.
  const std::string session = std::string(VORNELINK_EXAMPLES_DIR) + "/tour.json";
  // One JSON object on one line passes both the parser and the check for an object, so it has to
  // be told from a trace by what it holds.
  const std::string oneLineSession = scratch_.Write("session.json", "{\"calls\": []}\n");
  // Read line by line, the first document is a lone brace, and the parser gives up at byte 2, just
  // past it.
  const std::string pretty = scratch_.Write("pretty.json", "{\n  \"call\": 0,\n  \"op\": \"CreateKindAEvents\"\n}\n");
  const std::string whatATraceIs =
      "; a trace is what vornelink-host run prints, JSON Lines with one compact object per call "
      "(not a session file, nor the output of run --pretty)";
  const std::vector<Case> cases = {
      {"one trace", {"diff", a}, "diff needs two trace files"},
      {"an unreadable trace", {"diff", a, (scratch_.Path() / "absent.jsonl").string()}, "cannot read "},
      {"a line that is not JSON", {"diff", a, broken}, "broken.jsonl, line 3: not a JSON document"},
      {"a line that is not an object", {"diff", list, a}, "list.jsonl, line 1: expected a trace line, a JSON object; a trace is"},
      {"a session", {"diff", session, a}, "tour.json, line 1: not a JSON document (at byte 2 of the line)" + whatATraceIs},
      {"run --pretty output", {"diff", a, pretty}, "pretty.json, line 1: not a JSON document (at byte 2 of the line)" + whatATraceIs},
      {"a session on one line", {"diff", a, oneLineSession},
       "session.json, line 1: a session, not a trace; vornelink-host run SESSION > TRACE.jsonl makes its trace"},
      {"a number beyond a double", {"diff", huge, a}, "huge.jsonl, line 1: holds a number beyond the range of a double"},
      {"a member path that does not parse", {"diff", a, a, "--ignore", "host["}, "the member path 'host['"},
      {"an option of another command", {"diff", a, a, "--echo"}, "--echo is an option of run only"},
      {"a line nested deeper than any trace line", {"diff", deep, deep},
       "deep.jsonl, line 1: nested deeper than 1000 levels, which a trace line never is"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = RunProcess(kHost, c.args, "", scratch_.Path());
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // The JSON library starts its exception texts with [json.exception, so this finds one that was
    // passed on as it came.
    EXPECT_EQ(result.err.find("json.exception"), std::string::npos) << result.err;
  }
}

// The deepest line there is (its own level and 999 below), differing only
// at the bottom: one difference, found without going deeper per level.
TEST_F(Diff, TheDeepestLinesDifferAtTheBottom) {
  const auto line = [](const char* bottom) {
    return std::string(R"({"call": 0, "x": )") + std::string(999, '[') + bottom + std::string(999, ']') + "}\n";
  };
  std::vector<std::string> args = {"diff", scratch_.Write("a.jsonl", line("1")), scratch_.Write("b.jsonl", line("2"))};
  const ProcessResult result = RunProcess(kHost, args, "", scratch_.Path());
  EXPECT_EQ(result.exitCode, 1) << result.err;
  std::string path = "x";
  // One index for each of the 999 lists: the path is expected in full.
  for (int i = 0; i < 999; ++i) path += "[0]";
  EXPECT_EQ(result.out, "call 0, " + path + ":\n  - 1\n  + 2\nthe traces differ: 1 of 1 call differ (1 difference)\n");
}

// An ignored path that names nothing leaves nothing out: most likely it is
// misspelt, and diff says so, whatever the traces hold.
TEST_F(Diff, SaysWhenAnIgnoredPathNamesNothing) {
  const std::string otherUid = Replaced(kTrace, R"(["A","B"])", R"(["A","C"])");
  struct Case {
    const char* name;
    std::string b;
    std::vector<std::string> options;
    int exitCode;
    std::vector<std::string> unmatched;
  };
  // A path counts as matched if either trace has it: input stands in B alone and gives no warning.
  // The misspelt host[*].uid leaves the changed UID in the comparison, hence its exit code 1.
  const std::vector<Case> cases = {
      {"a misspelt member", kTrace, {"--ignore", "raeds"}, 0, {"raeds"}},
      {"a misspelt member below a wildcard", otherUid, {"--ignore", "host[*].uid"}, 1, {"host[*].uid"}},
      {"an element beyond every list", kTrace, {"--ignore", "host[5]"}, 0, {"host[5]"}},
      {"one of two", otherUid, {"--ignore", "host[*].uids", "--ignore", "note"}, 0, {"note"}},
      {"on one side only", Replaced(kTrace, R"("notes":[]})", R"("notes":[],"input":{}})"), {"--ignore", "input"}, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult result = RunDiff(c.b, c.options);
    EXPECT_EQ(result.exitCode, c.exitCode) << result.err;
    std::string expected;
    for (const std::string& path : c.unmatched)
      expected += "vornelink-host: diff: --ignore " + path +
                  " named no member of any line of either trace, so it left nothing out; paths look like reads, "
                  "notes or host[*].uids\n";
    // Compared whole, so in the row with two paths a warning about the one that matched would fail
    // the test.
    EXPECT_EQ(result.err, expected);
  }
}

TEST_F(Diff, LongValuesAreCut) {
  // With its quotes the value is 502 bytes. The first 200 are shown, the opening quote and 199
  // letters, then the ellipsis and the full size.
  const std::string uid(500, 'x');
  const ProcessResult result = RunDiff(Replaced(kTrace, R"("B")", '"' + uid + '"'), {});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.out.find("  + \"" + std::string(199, 'x') + "\u2026 (502 bytes)\n"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace VornelinkHostTest
