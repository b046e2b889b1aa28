// vornelink-host run as a process on sessions, its output compared with what
// the plug-in must hand the host.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include <nlohmann/json.hpp>

#include "IApplicationEventFactory.h"
#include "tools/Process.h"

namespace VornelinkHostTest {
namespace {

using nlohmann::json;

// Kept as std::string rather than char pointers so that arguments can be built by concatenation,
// as in "--plugin=" + kPlugin. Both values are fixed when the test is compiled.
const std::string kHost = VORNELINK_HOST_PATH;
const std::string kPlugin = VORNELINK_PLUGIN_PATH;

// One reference of each registered type and one of a type nobody handles.
// Dispatch visits them as Occurrence2, Occurrence, Folder, UidObject: the
// names hash to 5, 1, 2 and 3 modulo 4 once the third name has grown the
// map to 4 buckets, and the later of two names in bucket 1 comes first.
constexpr const char* kMixedRefs = R"([
  {"type": "UidObject", "payload": {"uid": "U1", "type": "ItemRevision"}},
  {"type": "Occurrence", "payload": {"occurrenceIds": ["o1", "o2"], "product": {"uid": "P1"}, "element": {"uid": "E1"}}},
  {"type": "Occurrence2", "payload": {"occurrenceIds": ["o3"], "namedRefs": [
    {"key": "product", "value": "{\"uid\": \"P2\"}"},
    {"key": "ProductContextInfo", "value": "{\"uid\": \"C2\"}"},
    {"key": "Xel0Element", "value": "{\"uid\": \"E2\"}"}]}},
  {"type": "Folder", "payload": {"uid": "F1"}}])";

// Expects exactly one document per line. json::parse throws on a blank line or on a document
// spread over lines, which fails the test, so indented output has to go through ParseDocuments.
// Empty output gives an empty array.
json ParseLines(const std::string& out) {
  json lines = json::array();
  std::istringstream stream(out);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(json::parse(line));
  return lines;
}

// Documents written one after another, however they are laid out.
json ParseDocuments(const std::string& out) {
  json documents = json::array();
  std::istringstream stream(out);
  // Blanks are skipped before the check for the end. Otherwise the newline after the last document
  // would look like the start of another one, and reading it would throw.
  while ((stream >> std::ws).peek() != std::char_traits<char>::eof()) {
    json document;
    stream >> document;
    documents.push_back(document);
  }
  return documents;
}

// Beware: nlohmann reads a braced pair of strings as an object, so lists of
// two strings are spelt json::array({...}).

json RecordedEvent(int type, const char* op) {
  // The type stands both beside the event and inside it, and the two must agree. RecordedEvent(1,
  // "CreateUidKindAEvents") is {"eventType": 1, "event": {"type": 1, "version": 1, "op":
  // "CreateUidKindAEvents"}}.
  return {{"eventType", type}, {"event", {{"type", type}, {"version", 1}, {"op", op}}}};
}

// The data is a list of groups, each with product, flag and occurrences, so a caller passes an
// outer pair of braces even for a single group.
json SelectionEvent(json data) {
  return {{"eventType", 16}, {"event", {{"type", 16}, {"version", 201603}, {"data", std::move(data)}}}};
}

// Names a reference by the session member that holds it and its position there, counted from 0.
// Ref("objects", 3) is the Folder entry of kMixedRefs.
json Ref(const char* list, int index) { return {{"list", list}, {"ref", index}}; }

// The first operand is made a std::string because op and the literal after it are both char
// pointers, which cannot be added. The text is compared word for word, so a change of wording in
// the program must be made here too.
json IgnoredNote(const char* op, const char* type, json refs) {
  return {{"kind", "ignored-by-operation"},
          {"text", std::string(op) + " ignores references of type '" + type + "' by design"},
          {"type", type},
          {"refs", std::move(refs)}};
}

// The text lists the known types in a fixed order, and the comparison covers that order as well.
json FolderNote(json refs) {
  return {{"kind", "unknown-type"},
          {"text", "no payload of type 'Folder' was read; known types: UidObject, Occurrence, Occurrence2"},
          {"type", "Folder"},
          {"refs", std::move(refs)}};
}

class HostRun : public testing::Test {
 protected:
  // Leaves the exit code unchecked, so each caller has to test it before it trusts the output. The
  // extra arguments follow the session path, which means options passed this way are read after
  // the operands. The empty string is the standard input.
  ProcessResult Run(const std::string& session, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"run", scratch_.Write("session.json", session), "--plugin", kPlugin};
    args.insert(args.end(), extra.begin(), extra.end());
    return RunProcess(kHost, args, "", scratch_.Path());
  }

  // Runs a session that must succeed and returns its parsed lines.
  json RunLines(const std::string& session) {
    const ProcessResult result = Run(session);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so works only in void
    // functions. After a failure here the output is still parsed. Since anything on standard error
    // fails too, a run with --times cannot use this method.
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return ParseLines(result.out);
  }

  // GoogleTest builds a new fixture for each test, so this member is created and destroyed once
  // per test.
  ScratchFolder scratch_;
};

TEST_F(HostRun, ReportsEveryOperationOverTheThreeTypesAndAnUnregisteredOne) {
  // The same four references go through each operation, so differences between the expected lines
  // come from the operation alone. The code 4294967295 is the largest 32-bit unsigned value and
  // would turn into -1 if it passed through a signed int. The second selection list gives its
  // payload as a string of JSON, where the other payloads are objects.
  const std::string session = std::string(R"({"calls": [
    {"op": "CreateKindAEvents", "objects": )") + kMixedRefs + R"(},
    {"op": "CreateKindBEvents", "code": 4294967295, "objects": )" + kMixedRefs + R"(},
    {"op": "CreateKindCEvents", "objects": )" + kMixedRefs + R"(},
    {"op": "CreateSelectionEvents", "first": )" + kMixedRefs + R"(,
     "second": [{"type": "UidObject", "payload": "{\"uid\": \"U2\"}"}]}]})";

  // Builds the host call for one object with a product context. Without a code the member is
  // absent rather than null, and the comparison tells the two apart. An Occurrence payload has no
  // context reference, so its context is the empty string, while the Occurrence2 payload supplies
  // "C2".
  const auto contextCall = [](const char* op, std::optional<std::uint32_t> code, const char* uid, const char* context) {
    json call = {{"service", "event"}, {"op", op}};
    if (code) call["code"] = *code;
    call["objects"] = json::array({{{"uid", uid}, {"contextUids", {{"productContext", context}}}}});
    return call;
  };
  // Member order inside an object does not matter to the comparison, but the order of list entries
  // does. Host calls follow the order of dispatch (E2 of Occurrence2, then E1, then U1), whereas
  // the notes follow the positions of the references: 1, 2, 3. The session has no resolve table,
  // so P1 and P2 stay unresolved and both groups have a null product.
  const json expected = {
      {{"call", 0},
       {"op", "CreateKindAEvents"},
       // Both occurrence factories leave kind A alone; Folder has no factory.
       {"host", {{{"service", "event"}, {"op", "CreateUidKindAEvents"}, {"uids", {"U1"}}}}},
       {"assertions", json::array()},
       {"providers", {{{"eventType", 1}, {"providers", {RecordedEvent(1, "CreateUidKindAEvents")}}}}},
       {"reads", json::array()},
       {"notes",
        {IgnoredNote("CreateKindAEvents", "Occurrence", {Ref("objects", 1)}),
         IgnoredNote("CreateKindAEvents", "Occurrence2", {Ref("objects", 2)}), FolderNote({Ref("objects", 3)})}}},
      {{"call", 1},
       {"op", "CreateKindBEvents"},
       {"host",
        {contextCall("CreateContextKindBEvents", 4294967295u, "E2", "C2"),
         contextCall("CreateContextKindBEvents", 4294967295u, "E1", ""),
         {{"service", "event"}, {"op", "CreateUidKindBEvents"}, {"code", 4294967295u}, {"uids", {"U1"}}}}},
       {"assertions", json::array()},
       {"providers",
        {{{"eventType", 2},
          {"providers",
           {RecordedEvent(2, "CreateContextKindBEvents"), RecordedEvent(2, "CreateContextKindBEvents"),
            RecordedEvent(2, "CreateUidKindBEvents")}}}}},
       {"reads", json::array()},
       {"notes", {FolderNote({Ref("objects", 3)})}}},
      {{"call", 2},
       {"op", "CreateKindCEvents"},
       {"host",
        {contextCall("CreateContextKindCEvents", std::nullopt, "E2", "C2"),
         contextCall("CreateContextKindCEvents", std::nullopt, "E1", ""),
         {{"service", "event"}, {"op", "CreateUidKindCEvents"}, {"uids", {"U1"}}}}},
       {"assertions", json::array()},
       {"providers",
        {{{"eventType", 3},
          {"providers",
           {RecordedEvent(3, "CreateContextKindCEvents"), RecordedEvent(3, "CreateContextKindCEvents"),
            RecordedEvent(3, "CreateUidKindCEvents")}}}}},
       {"reads", json::array()},
       {"notes", {FolderNote({Ref("objects", 3)})}}},
      {{"call", 3},
       {"op", "CreateSelectionEvents"},
       {"host",
        {{{"service", "webapp"}, {"op", "ResolveObjects"}, {"uids", {"P2"}}},
         {{"service", "webapp"}, {"op", "ResolveObjects"}, {"uids", {"P1"}}},
         {{"service", "event"}, {"op", "CreateUidSelectionEvents"}, {"first", {"U1"}}, {"second", {"U2"}}}}},
       {"assertions", json::array()},
       // Types 16 and 4 both hash to even values; the later one comes first.
       {"providers",
        {{{"eventType", 4}, {"providers", {RecordedEvent(4, "CreateUidSelectionEvents")}}},
         {{"eventType", 16},
          {"providers",
           {SelectionEvent({{{"product", nullptr}, {"flag", true}, {"occurrences", {{"o3"}}}}}),
            SelectionEvent({{{"product", nullptr}, {"flag", true}, {"occurrences", json::array({json::array({"o1", "o2"})})}}})}}}}},
       {"reads", json::array()},
       {"notes", {FolderNote({Ref("first", 3)})}}},
  };
  // Compares the whole output at once, so a missing, extra or reordered line fails as well.
  EXPECT_EQ(RunLines(session), expected);
}

TEST_F(HostRun, ResolvedProductsGroupTheSelection) {
  // P1 and P2 share an identifier, P9 is unresolved, the fifth entry has
  // only an element, and P3's identifier holds a zero byte.
  const std::string session = R"({
    "resolve": {"P1": "db:1", "P2": "db:1", "P3": "db\u00003"},
    "calls": [{"op": "CreateSelectionEvents",
      "first": [
        {"type": "Occurrence", "payload": {"occurrenceIds": ["o1"], "product": {"uid": "P1"}}},
        {"type": "Occurrence", "payload": {"occurrenceIds": ["o2"], "product": {"uid": "P2"}}},
        {"type": "Occurrence", "payload": {"occurrenceIds": ["o9"], "product": {"uid": "P9"}}},
        {"type": "Occurrence", "payload": {"occurrenceIds": ["o5"], "element": {"uid": "E5"}}},
        {"type": "Occurrence2", "payload": {"occurrenceIds": ["o6"], "namedRefs": [{"key": "product", "value": "{\"uid\": \"P3\"}"}]}}],
      "second": [
        {"type": "Occurrence", "payload": {"occurrenceIds": ["o4"], "product": {"uid": "P1"}}}]}]})";

  // Within one provider, entries are grouped by resolved identifier and by list. o1 and o2 both
  // resolve to db:1 and share a group, and o4 has the same product but comes from the second list,
  // so it gets its own group with flag false. The service is asked for P1 twice, as UIDs are not
  // merged across the lists. In the string literal, \000 is a complete octal escape followed by
  // the digit 3, and the length 4 is needed because the constructor without it would stop at the
  // zero byte.
  const json expected = {{
      {"call", 0},
      {"op", "CreateSelectionEvents"},
      {"host",
       {{{"service", "webapp"}, {"op", "ResolveObjects"}, {"uids", {"P3"}}},
        {{"service", "webapp"}, {"op", "ResolveObjects"}, {"uids", {"P1", "P2", "P9", "E5", "P1"}}}}},
      {"assertions", json::array()},
      {"providers",
       {{{"eventType", 16},
         {"providers",
          {SelectionEvent({{{"product", std::string("db\0003", 4)}, {"flag", true}, {"occurrences", {{"o6"}}}}}),
           SelectionEvent({{{"product", "db:1"}, {"flag", true}, {"occurrences", {{"o1"}, {"o2"}}}},
                           {{"product", nullptr}, {"flag", true}, {"occurrences", {{"o9"}}}},
                           {{"product", "db:1"}, {"flag", false}, {"occurrences", {{"o4"}}}}})}}}}},
      {"reads", json::array()},
      // Its element's UID went to the service, but the entry is in no group.
      {"notes",
       {{{"kind", "left-out-of-groups"},
         {"text", "selection entry of reference first[3] names no product UID and is left out of every group"},
         {"refs", {Ref("first", 3)}}}}},
  }};
  // Run is used in place of RunLines because the raw text is needed below as well as the parsed
  // lines.
  const ProcessResult result = Run(session);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(ParseLines(result.out), expected);
  EXPECT_NE(result.out.find(R"("db\u00003")"), std::string::npos) << result.out;
}

TEST_F(HostRun, CheckingLevelDecidesWhetherBadPayloadsAreReported) {
  // Only the calls member, without the enclosing braces, so that the loop below can put a
  // different checkingLevel in front of the same calls.
  const std::string calls = R"("calls": [
    {"op": "CreateKindAEvents", "objects": [
      {"type": "UidObject", "payload": {"uid": "U1"}},
      {"type": "UidObject", "payload": "not json"},
      {"type": "UidObject", "payload": "{\"uid\": 5}"},
      {"type": "UidObject", "payload": {"uid": "U2"}}]},
    {"op": "CreateKindCEvents", "objects": [
      {"type": "Occurrence", "payload": "{\"occurrenceIds\": \"o1\"}"},
      {"type": "Occurrence2", "payload": "{"},
      {"type": "Occurrence", "payload": {"element": {"uid": "E1"}}}]},
    {"op": "CreateSelectionEvents",
     "first": [{"type": "UidObject", "payload": "[]"}],
     "second": [{"type": "UidObject", "payload": ""}]}])";

  // The format and the text are the same in each expected report, so only file and line tell which
  // check spoke.
  const auto report = [](const char* file, int line) {
    return json{{"file", file}, {"line", line}, {"format", "%s"}, {"text", "success"}};
  };
  constexpr const char* kUid = "PDM_Tovix_Interop_UidObjEventFactory";
  constexpr const char* kOccurrence = "PDM_Tovix_Interop_OccurrenceObjEventFactory";
  // Indexed by call. The first call has two bad payloads of one type, which give the same report
  // twice. In the last call each list holds one bad payload, and the two reports name different
  // lines, 101 and 111.
  const json reports = {
      {report(kUid, 53), report(kUid, 53)},
      // Occurrence2 is dispatched before Occurrence.
      {report(kOccurrence, 97), report(kOccurrence, 72)},
      {report(kUid, 101), report(kUid, 111)},
  };

  // Zero turns the reports off and the other values tried turn them on. The negative level is
  // there so that a test for "greater than zero" would be noticed.
  for (const int level : {0, 1, -3}) {
    SCOPED_TRACE("checkingLevel " + std::to_string(level));
    const json lines = RunLines("{\"checkingLevel\": " + std::to_string(level) + ", " + calls + "}");
    // The loop below indexes reports, a const json, with the same i, and reading past its end
    // would be undefined. The size therefore has to be settled first.
    ASSERT_EQ(lines.size(), 3u);
    for (std::size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i]["assertions"], level == 0 ? json::array() : reports[i]) << "call " << i;

    // Bad payloads are skipped alike at every level.
    EXPECT_EQ(lines[0]["host"],
              json({{{"service", "event"}, {"op", "CreateUidKindAEvents"}, {"uids", json::array({"U1", "U2"})}}}));
    // The only Occurrence2 payload is bad, yet its factory still calls the service with an empty
    // list, ahead of the call for E1. An empty result after skipping is thus not the same as an
    // empty reference list, which makes no host call at all (see
    // EmptyReferenceListsAppendNothing).
    EXPECT_EQ(lines[1]["host"],
              json({{{"service", "event"}, {"op", "CreateContextKindCEvents"}, {"objects", json::array()}},
                    {{"service", "event"},
                     {"op", "CreateContextKindCEvents"},
                     {"objects", {{{"uid", "E1"}, {"contextUids", {{"productContext", ""}}}}}}}}));
    // The service makes no event for the empty list.
    EXPECT_EQ(lines[1]["providers"],
              json({{{"eventType", 3}, {"providers", {RecordedEvent(3, "CreateContextKindCEvents")}}}}));
    // Both payloads are unreadable, but the references were there, so the service is called with
    // two empty lists. It returns no event, hence no providers.
    EXPECT_EQ(lines[2]["host"],
              json({{{"service", "event"},
                     {"op", "CreateUidSelectionEvents"},
                     {"first", json::array()},
                     {"second", json::array()}}}));
    EXPECT_EQ(lines[2]["providers"], json::array());
  }
}

TEST_F(HostRun, StringsKeepEveryCharacter) {
  // The UID holds a quote, a backslash, control characters, non-ASCII text
  // and 0x7F; JSON escapes in the payload reach the plug-in decoded.
  const std::string uid = "q\"b\\n\nt\t\x01\x7f\xc3\xa9\xe6\x97\xa5\xf0\x9f\x98\x80";
  // Built as a json value and dumped, so the library does the escaping. The UID must stay valid
  // UTF-8, because dump throws on anything else.
  json session = {{"calls",
                   {{{"op", "CreateKindAEvents"},
                     {"objects", {{{"type", "UidObject"}, {"payload", {{"uid", uid}}}}}}}}}};
  const json lines = RunLines(session.dump());
  ASSERT_EQ(lines.size(), 1u);
  // In the UID a backslash and the letter n stand right before a real newline, so decoding once
  // too often or too seldom changes the string and fails here.
  EXPECT_EQ(lines[0]["host"], json({{{"service", "event"}, {"op", "CreateUidKindAEvents"}, {"uids", {uid}}}}));
}

TEST_F(HostRun, EmptyReferenceListsAppendNothing) {
  const json lines = RunLines(R"({"calls": [
    {"op": "CreateKindAEvents", "objects": []},
    {"op": "CreateKindBEvents", "code": 0, "objects": []},
    {"op": "CreateSelectionEvents", "first": [], "second": []}]})");
  // Shared part of each expected line: a call without references still prints its line, with every
  // list present but empty.
  const json empty = {{"host", json::array()}, {"assertions", json::array()}, {"providers", json::array()},
                      {"reads", json::array()}, {"notes", json::array()}};
  json expected = json::array();
  for (const char* op : {"CreateKindAEvents", "CreateKindBEvents", "CreateSelectionEvents"}) {
    json line = empty;
    // The size is read before the line is appended, so the calls are numbered 0, 1 and 2.
    line["call"] = expected.size();
    line["op"] = op;
    expected.push_back(line);
  }
  EXPECT_EQ(lines, expected);
}

TEST_F(HostRun, PrettyAndStandardInputGiveTheSameDocuments) {
  const std::string session = std::string(R"({"calls": [
    {"op": "CreateKindBEvents", "code": 7, "objects": )") + kMixedRefs + R"(},
    {"op": "CreateSelectionEvents", "first": )" + kMixedRefs + R"(, "second": []}]})";
  const ProcessResult plain = Run(session);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // Also shows that plain output has one document per line, as ParseLines would throw on any other
  // layout.
  const json documents = ParseLines(plain.out);
  ASSERT_EQ(documents.size(), 2u);

  const ProcessResult pretty = Run(session, {"--pretty"});
  ASSERT_EQ(pretty.exitCode, 0) << pretty.err;
  EXPECT_EQ(ParseDocuments(pretty.out), documents);
  // ParseDocuments accepts one-line documents too, so the check above would pass even if --pretty
  // did nothing. This one looks for the indentation itself.
  EXPECT_NE(pretty.out.find("\n  \"host\": [\n    {"), std::string::npos) << pretty.out;

  // The operand "-" makes the program read the session from standard input. The result is compared
  // byte for byte with the run from a file.
  const ProcessResult piped = RunProcess(kHost, {"run", "-", "--plugin", kPlugin}, session, scratch_.Path());
  ASSERT_EQ(piped.exitCode, 0) << piped.err;
  EXPECT_EQ(piped.out, plain.out);
}

TEST_F(HostRun, TimesGoToStandardErrorAndLeaveTheLinesAlone) {
  const std::string session = std::string(R"({"calls": [
    {"op": "CreateKindCEvents", "objects": )") + kMixedRefs + R"(},
    {"op": "CreateSelectionEvents", "first": )" + kMixedRefs + R"(, "second": )" + kMixedRefs + "}]}";
  const ProcessResult plain = Run(session);
  ASSERT_EQ(plain.exitCode, 0) << plain.err;

  const ProcessResult timed = Run(session, {"--times"});
  ASSERT_EQ(timed.exitCode, 0) << timed.err;
  EXPECT_EQ(timed.out, plain.out);
  // Must come before the next check. On an empty string find returns npos, and size() - 1 wraps
  // round to the same value, so the comparison would pass.
  ASSERT_FALSE(timed.err.empty());
  // The first newline is also the last character, so the figures take exactly one line.
  EXPECT_EQ(timed.err.find('\n'), timed.err.size() - 1) << timed.err;
  const json times = json::parse(timed.err);
  // The four members are peakBytes and the three durations in the loop below. A new figure in the
  // output needs this count raised.
  ASSERT_EQ(times.size(), 4u) << times;
  // The replay holds its documents and the plug-in, more than a megabyte.
  EXPECT_GT(times["peakBytes"].get<long long>(), 1 << 20) << times;
  for (const char* key : {"readSeconds", "callSeconds", "runSeconds"}) {
    // Checked with ASSERT before the value is read, since operator[] on a const json with an
    // absent key is undefined.
    ASSERT_TRUE(times.contains(key) && times[key].is_number()) << times;
    EXPECT_GE(times[key].get<double>(), 0) << key;
  }
  // Reading and the calls are parts of the run that do not overlap (each
  // figure is rounded to a microsecond).
  EXPECT_LE(times["readSeconds"].get<double>() + times["callSeconds"].get<double>(),
            times["runSeconds"].get<double>() + 3e-6);
  // The other durations may round down to zero, but the replayed calls must show up as a
  // measurable time.
  EXPECT_GT(times["callSeconds"].get<double>(), 0);
}

TEST_F(HostRun, InfoNamesThePluginAndItsRegistrations) {
  // The name is the one this test's compiler gives the type, so test and plug-in must be built
  // with the same name mangling for the comparison to hold.
  const std::string name = typeid(Orvik::PDM::Tovix::Interop::IApplicationEventFactory).name();
  // canonical makes the path absolute and resolves symbolic links, so the program has to report
  // its plug-in in that form. It throws if the plug-in file does not exist.
  const json expected = {
      {"plugin", std::filesystem::canonical(kPlugin).string()},
      {"factoryName", name},
      {"factoryNameDemangled", "Orvik::PDM::Tovix::Interop::IApplicationEventFactory"},
      {"callbackNames", {name}},
      {"localisationNames", {"libvornelink"}},
      {"typeNames", {{"UID_TYPE", "UidObject"}, {"OCCURRENCE_TYPE", "Occurrence"}, {"OCCURRENCE2_TYPE", "Occurrence2"}}},
  };
  // Without --plugin the one built beside the program is loaded.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"info", "--plugin", kPlugin},
                                               std::vector<std::string>{"info"}}) {
    // Tells the two runs apart in a failure message: one argument means that info stood alone.
    SCOPED_TRACE(args.size() == 1 ? "default plug-in" : "--plugin");
    const ProcessResult result = RunProcess(kHost, args, "", scratch_.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ParseLines(result.out), json::array({expected}));
  }
}

TEST_F(HostRun, OptionsMayComeAnywhereUntilADoubleDash) {
  const std::string session = R"({"calls": [{"op": "CreateKindAEvents", "objects": [
    {"type": "UidObject", "payload": {"uid": "U1"}}]}]})";
  // Parsed and dumped again, so layout does not count. The cases below put their output through
  // the same steps before comparing, which lets indented and plain runs share one expected string.
  const std::string expected = RunLines(session).dump();
  // Files in the current folder, one named like an option.
  scratch_.Write("session.json", session);
  // Holds the same session as session.json, so a case that reads it as an operand gives the same
  // documents.
  scratch_.Write("--pretty", session);
  // Restores the working folder on every way out, including the early return of a failed ASSERT.
  // Being local to the test, it does so before the fixture's scratch_ is destroyed. The old folder
  // is stored in the initialiser, before the constructor body changes it.
  struct WorkIn {
    explicit WorkIn(const std::filesystem::path& folder) : before(std::filesystem::current_path()) {
      std::filesystem::current_path(folder);
    }
    ~WorkIn() { std::filesystem::current_path(before); }
    std::filesystem::path before;
  } workIn(scratch_.Path());
  struct Case {
    std::vector<std::string> args;
    // Whether the output must be indented, that is, whether --pretty was taken as an option and
    // not as a file name.
    bool pretty;
  };
  // After "--" each argument is an operand: in the second case --pretty is only the file, in the
  // third it is first the option and then the file, and in the fourth even the command comes after
  // the dashes. The last case shortens the names to --pl and --pre, which are long enough to tell
  // plugin from pretty.
  const std::vector<Case> cases = {
      {{"--plugin", kPlugin, "run", "session.json"}, false},
      {{"--plugin", kPlugin, "run", "--", "--pretty"}, false},
      {{"run", "--pretty", "--plugin", kPlugin, "--", "--pretty"}, true},
      {{"--plugin=" + kPlugin, "--", "run", "--pretty"}, false},
      {{"run", "--pl", kPlugin, "--pre", "session.json"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json(c.args).dump());
    const ProcessResult result = RunProcess(kHost, c.args, "", scratch_.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(ParseDocuments(result.out).dump(), expected);
    // Indented output puts "call" on its own line after two spaces. The equality works both ways,
    // so a case that should stay plain fails if it is indented.
    EXPECT_EQ(result.out.find("\n  \"call\": 0") != std::string::npos, c.pretty) << result.out;
  }
}

TEST_F(HostRun, PosixlyCorrectLeavesTheMeaningAlone) {
  // With it set, getopt_long would stop at the first operand unless told
  // to keep the order.
  const std::string session = scratch_.Write("session.json", R"({"calls": []})");
  // Set in the test's own environment for the program to inherit, and removed straight after the
  // run, before the checks, so that later tests in this process do not see it.
  ASSERT_EQ(setenv("POSIXLY_CORRECT", "1", 1), 0);
  // --plugin follows the operands on purpose. The path does not exist, so its appearance in the
  // error message shows that the option was still read after "run" and the session.
  const ProcessResult result = RunProcess(kHost, {"run", session, "--plugin", "/nonexistent/libvornelink.so"}, "", scratch_.Path());
  unsetenv("POSIXLY_CORRECT");
  EXPECT_EQ(result.exitCode, 3) << result.err;
  EXPECT_NE(result.err.find("/nonexistent/libvornelink.so"), std::string::npos) << result.err;
}

TEST_F(HostRun, HelpAndVersionGoFirst) {
  const ProcessResult version = RunProcess(kHost, {"--version"}, "", scratch_.Path());
  EXPECT_EQ(version.exitCode, 0);
  // rfind with position 0 can match only at the start, so this tests for a prefix without
  // searching the whole text.
  EXPECT_EQ(version.out.rfind("vornelink-host ", 0), 0u) << version.out;
  EXPECT_EQ(version.out.find('\n'), version.out.size() - 1) << version.out;
  const ProcessResult help = RunProcess(kHost, {"--help"}, "", scratch_.Path());
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: vornelink-host run", 0), 0u) << help.out;

  // The first of them wins over what follows, errors included.
  struct Case {
    std::vector<std::string> args;
    // Points to one of the results above, which outlive the cases. The output is compared with a
    // real run, so the help text is not repeated here.
    const ProcessResult* expected;
  };
  // After a command, help is that command's.
  const ProcessResult infoHelp = RunProcess(kHost, {"help", "info"}, "", scratch_.Path());
  // In bundled short options the first letter decides: -hV prints the help and -Vh the version. An
  // unknown option or a surplus operand after the deciding one makes no error, and shortened names
  // such as --he and --vers count as well.
  const std::vector<Case> cases = {
      {{"-V"}, &version},       {{"run", "-V", "--nonsense"}, &version}, {{"-hV"}, &help},
      {{"-Vh"}, &version},      {{"info", "--he", "extra"}, &infoHelp}, {{"--vers"}, &version},
      {{"-h", "--version"}, &help},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(json(c.args).dump());
    const ProcessResult result = RunProcess(kHost, c.args, "", scratch_.Path());
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.out, c.expected->out);
    EXPECT_EQ(result.err, "");
  }
}

// Whoever writes a session from the help alone gets payloads that read: the
// examples of the help, replayed with a checking level, make no assertion
// report and reach the host.
TEST_F(HostRun, HelpTellsPayloadsThatRead) {
  const ProcessResult help = RunProcess(kHost, {"--help"}, "", scratch_.Path());
  ASSERT_EQ(help.exitCode, 0);
  std::istringstream lines(help.out);
  std::string line, type, example;
  std::size_t textColumn = 0;  // of the type's description
  json objects = json::array();
  // Goes through the help with a small state: type is set while an example is awaited, and example
  // is filled while one is being collected. Both are cleared once a complete document has been
  // read.
  while (std::getline(lines, line)) {
    EXPECT_LE(line.size(), 79u) << line;
    for (const char* name : {"UidObject", "Occurrence", "Occurrence2"}) {
      // The blank after the name keeps the line of Occurrence2 from matching Occurrence.
      if (line.rfind(std::string("  ") + name + " ", 0) == 0) {
        type = name;
        // The search starts behind the two leading blanks and the name, at column 12 for
        // Occurrence, and finds where the description begins.
        textColumn = line.find_first_not_of(' ', 2 + type.size());
      }
    }
    // An example is indented deeper than the description and may run over
    // several lines.
    const std::size_t indent = line.find_first_not_of(' ');
    // The first line of an example must be indented deeper than the description and open with a
    // brace. Once collecting has begun, following lines are taken whatever their indentation.
    if (type.empty() || (example.empty() && (indent == std::string::npos || indent <= textColumn || line[indent] != '{')))
      continue;
    example += line;
    // accept is false while the document is incomplete, so lines are added until the braces close.
    // An example that never becomes valid swallows the rest of the help, and the count after the
    // loop then fails.
    if (!json::accept(example)) continue;
    objects.push_back({{"type", type}, {"payload", json::parse(example)}});
    // With the type cleared, only the first example after each type's line is used.
    type.clear();
    example.clear();
  }
  ASSERT_EQ(objects.size(), 3u) << help.out;

  // Kind B is used because all three types make a host call for it, whereas both occurrence types
  // leave kind A alone.
  const json session = {{"checkingLevel", 1}, {"calls", {{{"op", "CreateKindBEvents"}, {"code", 1}, {"objects", objects}}}}};
  const json replayed = RunLines(session.dump());
  ASSERT_EQ(replayed.size(), 1u);
  EXPECT_EQ(replayed[0]["assertions"], json::array());
  // One host call per type, each with one object that has a UID: a
  // misspelt member would leave it empty.
  ASSERT_EQ(replayed[0]["host"].size(), 3u) << replayed[0].dump();
  for (const json& call : replayed[0]["host"]) {
    SCOPED_TRACE(call.dump());
    // UidObject calls carry plain strings under "uids" and the occurrence calls carry objects with
    // a "uid" member, so both shapes are handled here and in the check below.
    const json& objects = call.contains("uids") ? call["uids"] : call["objects"];
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_NE(objects[0].is_string() ? objects[0] : objects[0]["uid"], "");
  }
}

TEST_F(HostRun, EveryExampleSessionReplays) {
  std::vector<std::filesystem::path> sessions;
  // Looks at the folder itself and not at its subfolders, in no particular order. Each session is
  // run on its own, so the order has no effect.
  for (const auto& entry : std::filesystem::directory_iterator(VORNELINK_EXAMPLES_DIR))
    if (entry.path().extension() == ".json") sessions.push_back(entry.path());
  // Without this an empty examples folder would let the test pass with nothing replayed.
  ASSERT_FALSE(sessions.empty());
  for (const auto& path : sessions) {
    SCOPED_TRACE(path.string());
    std::ifstream file(path);
    // Parsed here only to learn how many calls to expect and their operations. The program reads
    // the file itself.
    const json session = json::parse(file);
    const ProcessResult result = RunProcess(kHost, {"run", path.string(), "--plugin", kPlugin}, "", scratch_.Path());
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    const json lines = ParseLines(result.out);
    // One output line per call is required before the loop uses the same index on both lists.
    ASSERT_EQ(lines.size(), session["calls"].size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      EXPECT_EQ(lines[i]["call"], i);
      EXPECT_EQ(lines[i]["op"], session["calls"][i]["op"]);
    }
  }
}

}  // namespace
}  // namespace VornelinkHostTest
