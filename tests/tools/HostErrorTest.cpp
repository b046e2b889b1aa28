// Every way vornelink-host refuses to go on: the exit code, one message on
// standard error, and standard output holding only complete documents.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/Process.h"

namespace VornelinkHostTest {
namespace {

using namespace std::string_literals;

// Starts vornelink-host with bad arguments, sessions, plug-ins, memory limits and output devices,
// and checks how it stops. The exit code tells the kinds of trouble apart: 2 for usage, 1 for
// input that cannot be read or is misshapen, 3 for the plug-in, and 4 for a call that fails or
// output that cannot be written; diff gives 2 for bad input as well. Tests on sessions hand a
// table of texts and messages to one shared check. Several tests end with input just inside the
// limit, which must still succeed.
const std::string kHost = VORNELINK_HOST_PATH;
const std::string kPlugin = VORNELINK_PLUGIN_PATH;
// A module that loads but registers no factory, for the last way in which a plug-in can be
// unusable.
const std::string kInert = VORNELINK_INERT_MODULE_PATH;

// One call without objects. It is the default session of Run, so a test of options or plug-ins
// cannot fail because of the session.
constexpr const char* kValidSession = R"({"calls": [{"op": "CreateKindAEvents", "objects": []}]})";

// Declared ahead because the fixture names it in a parameter. A reference to a vector of it needs
// no complete type there; the definition has to come before the body of ExpectRefused.
struct SessionCase;

class HostErrors : public testing::Test {
 protected:
  // {session} in args stands for a file holding text.
  ProcessResult Run(std::vector<std::string> args, const std::string& text = kValidSession) {
    // args is a copy, so the caller's table keeps its placeholders. The file is written only where
    // a placeholder stands, and two placeholders become the same path twice, which is what the
    // case with two sessions passes.
    for (std::string& arg : args)
      if (arg == "{session}") arg = scratch_.Write("session.json", text);
    return RunProcess(kHost, args, "", scratch_.Path());
  }

  // Defined outside the class, after SessionCase is complete, since its body reads the members of
  // each case.
  void ExpectRefused(const std::vector<SessionCase>& cases);

  ScratchFolder scratch_;
};

// message is what must follow "vornelink-host: " at the start of standard error; the text after it
// is left open.
struct UsageCase {
  std::vector<std::string> args;
  const char* message;
};

TEST_F(HostErrors, UsageErrorsExitTwo) {
  // An option may be shortened as long as one option fits: --pr can only be --pretty, and so gets
  // that option's message, while --p also fits --plugin and is refused as ambiguous. Short options
  // are read letter by letter, so -xh stops at x before h counts. No case gives a plug-in path,
  // and still the exit code is 2 and not 3.
  const std::vector<UsageCase> cases = {
      {{}, "no command given"},
      {{"replay", "{session}"}, "unknown command replay"},
      {{"run"}, "run needs a session file"},
      {{"run", "{session}", "{session}"}, "run takes one session file"},
      {{"run", "{session}", "--plugin"}, "--plugin needs a path"},
      {{"run", "{session}", "--plugin="}, "--plugin needs a path"},
      {{"run", "{session}", "--verbose"}, "unknown option --verbose"},
      {{"info", "extra"}, "info takes no operand"},
      {{"run", "{session}", "--pretty=yes"}, "--pretty takes no value"},
      {{"run", "{session}", "--pr=yes"}, "--pretty takes no value"},
      {{"info", "--p"}, "ambiguous option --p (--plugin, --pretty"},
      {{"info", "-x"}, "unknown option -x"},
      {{"info", "-xh"}, "unknown option -x"},
      {{"info", "--times"}, "--times is an option of run only"},
      // After "--" an option is an operand.
      {{"run", "--", "{session}", "--pretty"}, "run takes one session file, got --pretty as well"},
      {{"--", "--help"}, "unknown command --help"},
  };
  for (const UsageCase& c : cases) {
    const ProcessResult result = Run(c.args);
    // The cases have no names, so the message itself tells which one failed.
    SCOPED_TRACE(result.err);
    EXPECT_EQ(result.exitCode, 2);
    // rfind from position 0 can match only at the start, which makes it a test for a prefix.
    EXPECT_EQ(result.err.rfind(std::string("vornelink-host: ") + c.message, 0), 0u);
    EXPECT_NE(result.err.find("--help"), std::string::npos);
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(HostErrors, UnreadableSessionExitsOne) {
  const std::string missing = (scratch_.Path() / "missing.json").string();
  const std::string folder = scratch_.Path().string();
  // Both reasons are the system's own texts. On Linux a folder can be opened for reading and fails
  // only at the first read, so the second pair needs the error of the read to be reported, not
  // just that of the open. std::pair deduces const char* for either literal, which gives the two
  // elements one type in spite of their different lengths.
  for (const auto& [path, reason] : {std::pair{missing, "No such file or directory"}, std::pair{folder, "Is a directory"}}) {
    const ProcessResult result = Run({"run", path, "--plugin", kPlugin});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "vornelink-host: cannot read " + path + ": " + reason + "\n");
    EXPECT_EQ(result.out, "");
  }
}

const std::string kDuplicate =
    "duplicate member; expected each member once (a payload with repeated members can be given as a string)";

// A payload of depth lists around an object that holds key twice.
std::string DeepDuplicate(int depth, const std::string& key) {
  // The way to the payload takes five steps: calls, [0], objects, [0], payload. With the lists and
  // the key, depth 10 makes 5 + 10 + 1 = 16 steps, the longest path given in full, and depth 11
  // makes 17, the first that is shortened. The key "a b" shows that the last member keeps its
  // brackets and quotes when shortened.
  return R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" + std::string(depth, '[') +
         "{\"" + key + "\": 1, \"" + key + "\": 2}" + std::string(depth, ']') + "}]}]}";
}

// message starts with the colon after the file name: a line and column follow for broken syntax, a
// member path for a document that parses but has the wrong shape.
struct SessionCase {
  std::string text;
  std::string message;  // after "vornelink-host: <file>"
};

// Each session is refused with exit 1, its message and no output.
void HostErrors::ExpectRefused(const std::vector<SessionCase>& cases) {
  for (const SessionCase& c : cases) {
    const ProcessResult result = Run({"run", "{session}", "--plugin", kPlugin}, c.text);
    // Run writes the session under this name, and the message has to repeat the path as it was
    // passed.
    const std::string file = (scratch_.Path() / "session.json").string();
    // The start of the text is enough to know the case by and keeps long sessions out of the log.
    SCOPED_TRACE(c.text.substr(0, 120));
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.err, "vornelink-host: " + file + c.message + "\n");
    // An empty output also shows that no result of a valid call was printed before the error in a
    // later call was found.
    EXPECT_EQ(result.out, "");
  }
}

// The position of a syntax error is the line and column of the byte at which
// the reader gave up.
TEST_F(HostErrors, MalformedOrMisshapenSessionExitsOneBeforeAnyCall) {
  // Columns count bytes from 1. In the second line of the case with tru, the word fills columns 13
  // to 15, and the reader gives up at the bracket in column 16. Texts with a zero byte need the s
  // suffix: made from a plain literal, the string would end at that byte and the case would test
  // something else. The integer cases stand one past a limit, such as 2147483648 for checkingLevel
  // and 4294967296 for code.
  const std::vector<SessionCase> cases = {
      {"", ":1:1: syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"{\n  \"calls\": [tru]\n}", ":2:16: syntax error while parsing value - invalid literal"},
      {"{\"calls\": []} x", ":1:15: syntax error while parsing value - invalid literal; expected end of input"},
      {"{\"calls\": [\"\xff\"]}", ":1:13: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
      // The JSON reader stops at a zero byte as at the end of the input.
      {"{\"calls\": []}\0{not json"s, ":1:14: syntax error while parsing value - unexpected zero byte; expected end of input"},
      {"{\"calls\": []}\n \0"s, ":2:2: syntax error while parsing value - unexpected zero byte; expected end of input"},
      {"{\"calls\": \0[]}"s, ":1:11: syntax error while parsing value - unexpected zero byte; expected '[', '{', or a literal"},
      {"{\"calls\": [\"\0\"]}"s, ":1:13: syntax error while parsing value - invalid string: control character U+0000 (NUL) must be escaped to \\u0000"},
      {"[]", ": top level: expected an object, got a list"},
      {"{}", ": top level: missing member \"calls\" (a list of calls)"},
      {R"({"calls": [], "checkinglevel": 1})", ": checkinglevel: unknown member; expected one of $schema, checkingLevel, resolve, failServicePointAt, calls"},
      {R"({"$schema": {"$ref": "session.json"}, "calls": []})", ": $schema: expected the address of a JSON Schema as a string, got an object"},
      {R"({"calls": [], "calls": []})", ": calls: duplicate member; expected each member once (a payload with repeated members can be given as a string)"},
      {R"({"calls": {}})", ": calls: expected a list of calls, got an object"},
      {R"({"checkingLevel": "1", "calls": []})", ": checkingLevel: expected an integer from -2147483648 to 2147483647, got a string"},
      {R"({"checkingLevel": 2147483648, "calls": []})", ": checkingLevel: expected an integer from -2147483648 to 2147483647, got 2147483648"},
      {R"({"failServicePointAt": 0, "calls": []})", ": failServicePointAt: expected an integer from 1 to 2147483647, got 0"},
      {R"({"resolve": {"P1": 1}, "calls": []})", ": resolve.P1: expected the identifier text, got an integer"},
      {R"({"resolve": {"a b": null}, "calls": []})", ": resolve[\"a b\"]: expected the identifier text, got null"},
      {R"({"calls": [7]})", ": calls[0]: expected a call object, got an integer"},
      {R"({"calls": [{"objects": []}]})", ": calls[0]: missing member \"op\" (the operation's name)"},
      {R"({"calls": [{"op": "CreateKindDEvents", "objects": []}]})",
       ": calls[0].op: expected one of \"CreateKindAEvents\", \"CreateKindBEvents\", \"CreateKindCEvents\", "
       "\"CreateSelectionEvents\", got \"CreateKindDEvents\""},
      {R"({"calls": [{"op": "CreateKindAEvents", "code": 1, "objects": []}]})", ": calls[0].code: unknown member; expected one of op, objects"},
      {R"({"calls": [{"op": "CreateKindBEvents", "objects": []}]})", ": calls[0]: missing member \"code\" (an integer from 0 to 4294967295)"},
      {R"({"calls": [{"op": "CreateKindBEvents", "code": -1, "objects": []}]})", ": calls[0].code: expected an integer from 0 to 4294967295, got -1"},
      {R"({"calls": [{"op": "CreateKindBEvents", "code": 4294967296, "objects": []}]})", ": calls[0].code: expected an integer from 0 to 4294967295, got 4294967296"},
      {R"({"calls": [{"op": "CreateKindBEvents", "code": 1.0, "objects": []}]})", ": calls[0].code: expected an integer from 0 to 4294967295, got a number with a fraction or exponent"},
      {R"({"calls": [{"op": "CreateKindCEvents"}]})", ": calls[0]: missing member \"objects\" (a list of references)"},
      // A valid call before the broken one does not run either.
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": []}, {"op": "CreateSelectionEvents", "first": []}]})", ": calls[1]: missing member \"second\" (a list of references)"},
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"payload": "{}"}]}]})", ": calls[0].objects[0]: missing member \"type\" (the reference's type name)"},
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": 5, "payload": "{}"}]}]})", ": calls[0].objects[0].type: expected the reference's type name, got an integer"},
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T"}]}]})", ": calls[0].objects[0]: missing member \"payload\" (the payload)"},
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": true}]}]})", ": calls[0].objects[0].payload: expected the payload as a string of JSON text, an object or a list, got a boolean"},
      {R"({"calls": [{"op": "CreateSelectionEvents", "first": [], "second": [{"type": "T", "payload": {}, "extra": 1}]}]})", ": calls[0].second[0].extra: unknown member; expected one of type, payload"},
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": {"uid": "a", "uid": "b"}}]}]})", ": calls[0].objects[0].payload.uid: duplicate member; expected each member once (a payload with repeated members can be given as a string)"},
      // Paths of up to 16 steps are given in full; longer ones keep their
      // first six steps, their number and a last member.
      {DeepDuplicate(10, "uid"), ": calls[0].objects[0].payload[0][0][0][0][0][0][0][0][0][0].uid: " + kDuplicate},
      {DeepDuplicate(11, "uid"), ": calls[0].objects[0].payload[0]\u2026(17 levels).uid: " + kDuplicate},
      {DeepDuplicate(11, "a b"), ": calls[0].objects[0].payload[0]\u2026(17 levels)[\"a b\"]: " + kDuplicate},
  };
  ExpectRefused(cases);
}

// What the JSON library would say in its own words ("[json.exception...]
// number overflow", or a large integer called "a number with a fraction or
// exponent"), said in ours; and strings that are not UTF-8 or whose escapes
// are broken, each with its position.
TEST_F(HostErrors, NumbersAndBrokenStringsAreToldInOurWords) {
  // Stops just before the value of code, so a case adds its number and the closing brackets.
  const std::string call = R"({"calls": [{"op": "CreateKindBEvents", "objects": [], "code": )";
  // 18446744073709551616 is 2 to the power of 64, one more than a 64-bit integer holds, and must
  // still be repeated digit by digit; the one with 401 digits is described by their count. In
  // 1e400x the number ends at column 36 and the x at 37 is blamed, so the size of the number does
  // not hide the syntax error. The bytes ed a0 80 are refused at the second, column 34, as after
  // ed UTF-8 allows no more than 9f. A surrogate is judged once its escape is read, hence a column
  // at the last hex digit.
  const std::vector<SessionCase> cases = {
      {call + "18446744073709551616}]}", ": calls[0].code: expected an integer from 0 to 4294967295, got 18446744073709551616"},
      {call + "1" + std::string(400, '0') + "}]}",
       ": calls[0].code: expected an integer from 0 to 4294967295, got an integer of 401 digits"},
      {R"({"calls": [], "checkingLevel": 1E400})",
       ": checkingLevel: expected an integer from -2147483648 to 2147483647, got a number with a fraction or exponent"},
      {R"({"calls": [], "x": -1e400})",
       ": x: unknown member; expected one of $schema, checkingLevel, resolve, failServicePointAt, calls"},
      // 1E400 is valid JSON; the document ends too soon after it.
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": {"a": 1E400}}]}], "x": [1e999)",
       ":1:106: syntax error while parsing array - unexpected end of input; expected ']'"},
      {R"({"calls": [], "checkingLevel": 1e400x})", ":1:37: syntax error while parsing object - invalid literal; expected '}'"},
      {"{\"calls\": [], \"\xff\": 1}",
       ":1:16: syntax error while parsing object key - invalid string: ill-formed UTF-8 byte; expected string literal"},
      {"{\"calls\": [], \"resolve\": {\"a\": \"\xed\xa0\x80\"}}",
       ":1:34: syntax error while parsing value - invalid string: ill-formed UTF-8 byte"},
      {R"({"calls": [], "resolve": {"a": "\ud800\u0041"}})",
       ":1:44: syntax error while parsing value - invalid string: surrogate U+D800..U+DBFF must be followed by "
       "U+DC00..U+DFFF"},
      {R"({"calls": [], "resolve": {"\udc00": "a"}})",
       ":1:33: syntax error while parsing object key - invalid string: surrogate U+DC00..U+DFFF must follow "
       "U+D800..U+DBFF; expected string literal"},
      {R"({"calls": [], "resolve": {"a": "\u00"}})",
       ":1:37: syntax error while parsing value - invalid string: '\\u' must be followed by 4 hex digits"},
      {R"({"calls": [], "resolve": {"a": "\x"}})",
       ":1:34: syntax error while parsing value - invalid string: forbidden character after backslash"},
  };
  ExpectRefused(cases);
}

// serve's resolution file is read by the JSON library on its own; a number
// beyond a double's range there is told in our words too.
TEST_F(HostErrors, ServeResolutionFileIsRefusedInOurWords) {
  // The number stands once as a value in the object and once as the whole document; both must end
  // in the same message.
  for (const std::string& text : {std::string(R"({"P1": 1e400})"), std::string("1E400")}) {
    SCOPED_TRACE(text);
    const std::string path = scratch_.Write("resolve.json", text);
    // Port 0 by convention lets the system choose a free port, so the test claims no fixed one.
    const ProcessResult result = RunProcess(kHost, {"serve", "--port", "0", "--resolve", path, "--plugin", kPlugin}, "",
                                            scratch_.Path());
    EXPECT_EQ(result.exitCode, 1);
    // The message tells what the file should hold and does not mention the range, which is why one
    // text fits both files.
    EXPECT_EQ(result.err,
              "vornelink-host: " + path + ": expected an object from UID to identifier text, with texts as strings\n");
    EXPECT_EQ(result.out, "");
  }
}

TEST_F(HostErrors, NestingBeyondALimitExitsOne) {
  // The document's own five levels and 995 of the payload fill the limit of
  // 1000; the next list is refused.
  const std::string session = R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" +
                              std::string(996, '[') + std::string(996, ']') + "}]}]}";
  // The path is shortened, not 995 times "[0]".
  const std::string path = "calls[0].objects[0].payload[0]\u2026(1000 levels)";
  // The count in the path is of steps, not brackets: five to the payload and 995 indices make
  // 1000, which names the 996th list, the one that is too deep. The last step is an index, so no
  // member follows the ellipsis as it does for a duplicate.
  const ProcessResult result = Run({"run", "{session}", "--plugin", kPlugin}, session);
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "vornelink-host: " + (scratch_.Path() / "session.json").string() + ": " + path +
                            ": nested deeper than 1000 levels; give a deep payload as a string\n");
  EXPECT_EQ(result.out, "");

  // One level less is replayed.
  const std::string shallower = R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" +
                                std::string(995, '[') + std::string(995, ']') + "}]}]}";
  // Together with the case above this pins the limit from both sides: 996 lists are refused, 995
  // pass.
  EXPECT_EQ(Run({"run", "{session}", "--plugin", kPlugin}, shallower).exitCode, 0);
}

// Input without an end: a zero byte refuses a session, and a trace line,
// wherever it stands, so /dev/zero is refused at its first byte.
TEST_F(HostErrors, EndlessZeroBytesAreRefusedAtTheFirst) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* message;
  };
  // The other operand of diff is a good trace, so /dev/zero is the only thing to refuse.
  const std::string trace = scratch_.Write("trace.jsonl", "{\"call\": 0}\n");
  // The same input gives 1 from run and inspect but 2 from diff, where 1 means that the traces
  // differ. A reader that waited for the end of the input before looking at it would not come
  // back, as /dev/zero has none.
  const std::vector<Case> cases = {
      {{"run", "/dev/zero", "--plugin", kPlugin}, 1,
       "vornelink-host: /dev/zero:1:1: syntax error while parsing value - unexpected zero byte; expected '[', '{', or "
       "a literal\n"},
      // Then what a trace is.
      {{"diff", "/dev/zero", trace}, 2, "vornelink-host: /dev/zero, line 1: not a JSON document (at byte 1 of the line);"},
      {{"inspect", "/dev/zero"}, 1, "vornelink-host: /dev/zero, line 1: not a JSON document (at byte 1 of the line);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const ProcessResult result = RunProcess(kHost, c.args, "", scratch_.Path());
    EXPECT_EQ(result.exitCode, c.exitCode);
    // Compares as many bytes as the expected text has. For run that is the whole message; for the
    // other two it ends at the semicolon, before the explanation of a trace.
    EXPECT_EQ(result.err.substr(0, std::string(c.message).size()), c.message) << result.err;
    // One line break in all, so the explanation has to stand on the same line as the error.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

// Memory that does not suffice, under a limit of the address space: a
// message and the exit code of input that cannot be read, where the
// allocator would abort. A session too large for its reader's index, an
// endless session and an endless trace line.
TEST_F(HostErrors, InputBeyondTheMemoryExitsWithAMessage) {
#if VORNELINK_SANITIZED
  // GTEST_SKIP returns from the test, so in such a build the rest is compiled but not run.
  GTEST_SKIP() << "the sanitizers reserve more address space than the limit";
#endif
  struct Case {
    const char* name;
    std::string command;  // for sh -c, after the limit
    int exitCode;
    std::string message;
  };
  const std::string brackets = (scratch_.Path() / "brackets.json").string();
  {
    // The block closes the file, and so flushes it, before the host reads it.
    std::ofstream file(brackets, std::ios::binary);
    // Blocks of 1 MiB spare the test a string of the full size. 64 of them make the 67108864 bytes
    // that the message must name.
    const std::string block(1 << 20, '[');
    for (int i = 0; i < 64; ++i) file << block;
  }
  const std::string trace = scratch_.Write("trace.jsonl", "{\"call\": 0}\n");
  // exec puts the host in the place of the shell, so a signal that ends it is seen as such. In a
  // pipeline it is the last command, whose exit code the shell passes on. The quotes keep a path
  // with spaces in one piece.
  const std::string host = "exec '" + kHost + "' ";
  // yes prints lines without end, and with tr taking out the line breaks they become one endless
  // line. The letter y would be a syntax error at the first byte, so the expected message shows
  // that a session is read whole before it is parsed. Its message is checked up to the bracket
  // only, since how many bytes fit before memory runs out is not fixed.
  const std::vector<Case> cases = {
      {"a session of 64 MiB", host + "run '" + brackets + "' --plugin '" + kPlugin + "'", 1,
       "vornelink-host: " + brackets + ": not enough memory to read the session (67108864 bytes)\n"},
      {"an endless session", "yes | " + host + "run - --plugin '" + kPlugin + "'", 1,
       "vornelink-host: standard input: not enough memory to read the session ("},
      {"an endless trace line", "yes x | tr -d '\\n' | " + host + "diff - '" + trace + "'", 2,
       "vornelink-host: standard input, line 1: not enough memory to read the line\n"},
      {"an endless trace line to inspect", "yes x | tr -d '\\n' | " + host + "inspect -", 1,
       "vornelink-host: standard input, line 1: not enough memory to read the line\n"},
  };
  // Enough for the program and a small session, not for these.
  constexpr const char* kLimit = "ulimit -v 200000; ";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ulimit counts in units of 1024 bytes, so the limit is about 195 MiB. It is set in the shell
    // and passes to the commands it starts; the test program itself keeps its memory.
    const ProcessResult result = RunProcess("/bin/sh", {"-c", kLimit + c.command}, "", scratch_.Path());
    // An allocation failure that nobody handles ends in abort, which would show here as a signal.
    EXPECT_EQ(result.signal, 0);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_EQ(result.err.substr(0, c.message.size()), c.message) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // The limit leaves room for a session that fits.
  const std::string small = scratch_.Write("small.json", kValidSession);
  // Without this run, a limit too tight for the program to start at all could be mistaken for a
  // cause of the failures above.
  const ProcessResult fits =
      RunProcess("/bin/sh", {"-c", kLimit + host + "run '" + small + "' --plugin '" + kPlugin + "'"}, "",
                 scratch_.Path());
  EXPECT_EQ(fits.exitCode, 0) << fits.err;
}

TEST_F(HostErrors, SessionOnStandardInputIsNamedSo) {
  // The text is valid JSON of the wrong shape, so the message has a member path and no line or
  // column after the name of the input.
  const ProcessResult result = RunProcess(kHost, {"run", "-", "--plugin", kPlugin}, "{\"calls\": 1}", scratch_.Path());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_EQ(result.err, "vornelink-host: standard input: calls: expected a list of calls, got an integer\n");
  EXPECT_EQ(result.out, "");
}

TEST_F(HostErrors, PluginThatCannotBeUsedExitsThree) {
  const std::string missing = (scratch_.Path() / "libmissing.so").string();
  const std::string notElf = scratch_.Write("libtext.so", "not a shared object\n");
  // canonical gives an absolute path without links or dots, so the path passed to the host and the
  // one expected in the message are the same text. It throws if the module was not built.
  const std::string inert = std::filesystem::canonical(kInert).string();
  struct PluginCase {
    std::string path;
    std::string message;
  };
  // The three fail one step later each: no file, a file the loader rejects, and a module that
  // loads but registers nothing. The loader's own words are checked for the first only, and after
  // the colon they are left open for the second.
  const std::vector<PluginCase> cases = {
      {missing, "vornelink-host: cannot load the plug-in: " + missing + ": cannot open shared object file"},
      {notElf, "vornelink-host: cannot load the plug-in: " + notElf + ":"},
      {inert, "vornelink-host: the plug-in " + inert + " registered no factory under \""},
  };
  for (const PluginCase& c : cases) {
    // Both commands need the plug-in and must refuse it alike.
    for (const char* command : {"run", "info"}) {
      SCOPED_TRACE(std::string(command) + " " + c.path);
      std::vector<std::string> args = {command, "--plugin", c.path};
      // The session goes between the command and --plugin. Only run gets one, because info takes
      // no operand and would stop with a usage error, exit code 2.
      if (std::string(command) == "run") args.insert(args.begin() + 1, "{session}");
      const ProcessResult result = Run(args);
      EXPECT_EQ(result.exitCode, 3);
      EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
      // The first line break is the last character, so the message is a single line.
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
      EXPECT_EQ(result.out, "");
    }
  }
}

TEST_F(HostErrors, FailingCallExitsFourAfterTheEarlierCallsArePrinted) {
  // Each call makes one service point (the UID factory's event-service
  // operation), so the second point is the second call's.
  const std::string session = R"({"failServicePointAt": 2, "calls": [
    {"op": "CreateKindAEvents", "objects": [{"type": "UidObject", "payload": {"uid": "U1"}}]},
    {"op": "CreateKindAEvents", "objects": [{"type": "UidObject", "payload": {"uid": "U2"}}]},
    {"op": "CreateKindAEvents", "objects": [{"type": "UidObject", "payload": {"uid": "U3"}}]}]})";
  // The count of service points runs on through the session: call 0 makes the first and call 1 the
  // second. Counted anew for each call, it would not reach 2 and all three calls would succeed.
  const ProcessResult result = Run({"run", "{session}", "--plugin", kPlugin}, session);
  EXPECT_EQ(result.exitCode, 4);
  EXPECT_EQ(result.err.rfind("vornelink-host: call 1 (CreateKindAEvents) failed: host error: ", 0), 0u) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  // Stops the test here if nothing was printed, since back() on an empty string is undefined.
  ASSERT_FALSE(result.out.empty());
  // getline accepts a last line without a line break, so a document cut off there has to be looked
  // for separately.
  EXPECT_EQ(result.out.back(), '\n');
  std::istringstream lines(result.out);
  std::string line;
  std::vector<nlohmann::json> documents;
  while (std::getline(lines, line)) documents.push_back(nlohmann::json::parse(line));
  // One document, of call 0: the failed call leaves no partial one, and the third call does not
  // run on after it.
  ASSERT_EQ(documents.size(), 1u);
  EXPECT_EQ(documents[0]["call"], 0);
  EXPECT_EQ(documents[0]["host"][0]["uids"], nlohmann::json::array({"U1"}));
}

TEST_F(HostErrors, OutputThatCannotBeWrittenExitsFour) {
  // /dev/full is a Linux device on which each write fails for lack of space; systems without it
  // skip the test.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::string session = scratch_.Write("session.json", kValidSession);
  // Even short texts such as the help are covered. Output this small can stay in a buffer until
  // the end, so the host notices the failure only if it flushes and checks before it exits.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"run", session, "--plugin", kPlugin},
                                               std::vector<std::string>{"info", "--plugin", kPlugin},
                                               std::vector<std::string>{"--help"}, std::vector<std::string>{"-V"}}) {
    SCOPED_TRACE(args[0]);
    // The last argument sends standard output to the device, so there is no output to compare,
    // only the exit code and the message.
    const ProcessResult result = RunProcess(kHost, args, "", scratch_.Path(), "/dev/full");
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_EQ(result.err, "vornelink-host: cannot write the output: No space left on device\n");
  }
}

}  // namespace
}  // namespace VornelinkHostTest
