// What a line adds after what the host received: "reads", each tied to the
// reference its payload came from, and "notes"; and that the members before
// them are byte for byte what they were before lines had them.
//
// Texts that are not UTF-8 cannot reach a payload through a session (it is
// JSON); the reasons for them are pinned by the stand-in's own test.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/Process.h"

namespace VornelinkHostTest {
namespace {

using nlohmann::json;

const std::string kHost = VORNELINK_HOST_PATH;
const std::string kPlugin = VORNELINK_PLUGIN_PATH;

json Ref(const char* type, const std::string& payload) { return {{"type", type}, {"payload", payload}}; }

json Read(const char* list, int ref, const char* contract, const char* why) {
  json read = {{"list", list}, {"ref", ref}, {"contract", contract}, {"ok", why == nullptr}};
  if (why != nullptr) read["why"] = why;
  return read;
}

json At(const char* list, int ref) { return {{"list", list}, {"ref", ref}}; }

class Reads : public testing::Test {
 protected:
  // The lines run prints for calls, each parsed.
  json Lines(const json& calls, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"run", scratch_.Write("session.json", json{{"calls", calls}}.dump()), "--plugin",
                                     kPlugin};
    args.insert(args.end(), extra.begin(), extra.end());
    const ProcessResult result = RunProcess(kHost, args, "", scratch_.Path());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    json lines = json::array();
    std::istringstream stream(result.out);
    for (std::string line; std::getline(stream, line);) lines.push_back(json::parse(line));
    EXPECT_EQ(lines.size(), calls.size()) << result.out;
    return lines;
  }

  ScratchFolder scratch_;
};

// The payloads of an Occurrence2 reference whose product is read, and whose
// element's value is not a UidObject payload.
const std::string kPairs =
    R"({"occurrenceIds": ["o"], "namedRefs": [{"key": "product", "value": "{\"uid\": \"P\"}"},
      {"key": "note", "value": "not read"}, {"key": "Xel0Element", "value": "{\"uid\": 7}"}]})";

struct ReadCase {
  const char* name;
  json call;
  json reads;  // as run lists them by default
};

std::vector<ReadCase> ReadCases() {
  const std::string deep = R"({"extra": )" + std::string(1025, '[') + std::string(1025, ']') + "}";
  std::vector<ReadCase> cases;
  cases.push_back({"not JSON", json{{"op", "CreateKindBEvents"}, {"code", 1}, {"objects", {Ref("UidObject", "not json")}}},
                   json::array({Read("objects", 0, "UidObject", "not JSON: not a JSON value, at byte 1")})});
  cases.push_back(
      {"truncated and too deep",
       json{{"op", "CreateKindAEvents"}, {"objects", {Ref("UidObject", R"({"uid": "A)"), Ref("UidObject", deep)}}},
       json::array({Read("objects", 0, "UidObject", "uid: not JSON: the text ends inside a string, at byte 10"),
                    Read("objects", 1, "UidObject",
                         "extra[0][0][0]\u2026(1018 levels)[0][0]: nested deeper than 1024 levels, at byte 1033")})});
  // Types in dispatch order (Occurrence2, Occurrence, UidObject: the names
  // hash to 1, 1 and 3 modulo 4 once the third has grown the map, and
  // Occurrence2 came last to bucket 1), each in input order. A failed pair
  // read drops nothing but is listed under its payload.
  json pairRead = {{"list", "objects"}, {"ref", 3}, {"contract", "Occurrence2"}, {"ok", true}};
  pairRead["pairs"] = json::array(
      {json{{"key", "Xel0Element"}, {"ok", false}, {"why", "uid: expected a string, got a number, at byte 8"}}});
  cases.push_back({"every type, in dispatch order",
                   json{{"op", "CreateKindCEvents"},
                        {"objects",
                         {Ref("UidObject", R"({"uid": "U"})"), Ref("UidObject", R"({"uid": 5})"),
                          Ref("Occurrence", R"({"occurrenceIds": "o1"})"), Ref("Occurrence2", kPairs),
                          Ref("Occurrence2", "{")}}},
                   json::array({pairRead, Read("objects", 4, "Occurrence2", "not JSON: the text ends inside an object, at byte 1"),
                                Read("objects", 2, "Occurrence", "occurrenceIds: expected a list, got a string, at byte 18"),
                                Read("objects", 1, "UidObject", "uid: expected a string, got a number, at byte 8")})});
  // The same text three times: each read is its own reference's.
  const char* unclosed = "not JSON: the text ends inside an object, at byte 1";
  cases.push_back({"one text, several references",
                   json{{"op", "CreateKindAEvents"},
                        {"objects", {Ref("UidObject", "{"), Ref("UidObject", "{}"), Ref("UidObject", "{"), Ref("UidObject", "{")}}},
                   json::array({Read("objects", 0, "UidObject", unclosed), Read("objects", 2, "UidObject", unclosed),
                                Read("objects", 3, "UidObject", unclosed)})});
  // UidObject came first, so Occurrence is dispatched first (both in bucket
  // 1, the later in front); each type reads its first list, then its second.
  cases.push_back({"a selection's two lists",
                   json{{"op", "CreateSelectionEvents"},
                        {"first", {Ref("UidObject", "[]"), Ref("Occurrence", R"({"product": {"uid": 1}})")}},
                        {"second", {Ref("UidObject", "1"), Ref("Occurrence", R"({"element": []})")}}},
                   json::array({Read("first", 1, "Occurrence", "product.uid: expected a string, got a number, at byte 20"),
                                Read("second", 1, "Occurrence", "element: expected an object, got a list, at byte 12"),
                                Read("first", 0, "UidObject", "expected an object, got a list, at byte 0"),
                                Read("second", 0, "UidObject", "expected an object, got a number, at byte 0")})});
  // Every key the plug-in reads as a reference, each failing; the pairs
  // stay tied to their payload only if the tool knows each key.
  const std::string bad = R"({\"uid\": 7})";
  json failedPairs = json::array();
  std::string namedRefs;
  for (const char* key : {"product", "ProductContextInfo", "Xel0Element"}) {
    namedRefs += std::string(namedRefs.empty() ? "" : ", ") + R"({"key": ")" + key + R"(", "value": ")" + bad + R"("})";
    failedPairs.push_back({{"key", key}, {"ok", false}, {"why", "uid: expected a string, got a number, at byte 8"}});
  }
  json everyKey = {{"list", "objects"}, {"ref", 0}, {"contract", "Occurrence2"}, {"ok", true}};
  everyKey["pairs"] = failedPairs;
  cases.push_back({"every named reference the plug-in reads",
                   json{{"op", "CreateKindCEvents"},
                        {"objects", {Ref("Occurrence2", R"({"occurrenceIds": ["o"], "namedRefs": [)" + namedRefs + "]}"),
                                     Ref("UidObject", R"({"uid": 5})")}}},
                   // UidObject first: dispatch order, as above.
                   json::array({Read("objects", 1, "UidObject", "uid: expected a string, got a number, at byte 8"), everyKey})});
  return cases;
}

TEST_F(Reads, FailedReadsAreTiedToTheirReferencesWithTheirReasons) {
  const std::vector<ReadCase> cases = ReadCases();
  json calls = json::array();
  for (const ReadCase& c : cases) calls.push_back(c.call);
  const json lines = Lines(calls);
  ASSERT_EQ(lines.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(lines[i]["reads"], cases[i].reads);
    EXPECT_FALSE(lines[i].contains("input"));
  }
}

TEST_F(Reads, EchoListsEveryReadAndTheCall) {
  const json call = ReadCases()[2].call;
  const json lines = Lines(json::array({call}), {"--echo"});
  ASSERT_EQ(lines.size(), 1u);
  const json pairs = {{{"key", "product"}, {"ok", true}},
                      {{"key", "Xel0Element"}, {"ok", false}, {"why", "uid: expected a string, got a number, at byte 8"}}};
  const json expected = {
      {{"list", "objects"}, {"ref", 3}, {"contract", "Occurrence2"}, {"ok", true}, {"pairs", pairs}},
      Read("objects", 4, "Occurrence2", "not JSON: the text ends inside an object, at byte 1"),
      Read("objects", 2, "Occurrence", "occurrenceIds: expected a list, got a string, at byte 18"),
      Read("objects", 0, "UidObject", nullptr),
      Read("objects", 1, "UidObject", "uid: expected a string, got a number, at byte 8"),
  };
  EXPECT_EQ(lines[0]["reads"], expected);
  // The call as given, so that the line alone replays.
  EXPECT_EQ(lines[0]["input"], call);
  // Each call takes its own time.
  ASSERT_TRUE(lines[0]["durationMs"].is_number());
  json again = Lines(json::array({lines[0]["input"]}), {"--echo"});
  ASSERT_EQ(again.size(), 1u);
  again[0]["durationMs"] = lines[0]["durationMs"];
  EXPECT_EQ(again, lines);
}

struct NoteCase {
  const char* name;
  json call;
  json notes;
};

json UnknownNote(const std::string& type, std::vector<json> refs, const char* closest) {
  json note = {{"kind", "unknown-type"},
               {"text", "no payload of type '" + type + "' was read; known types: UidObject, Occurrence, Occurrence2" +
                            (closest != nullptr ? std::string("; closest: ") + closest : "")},
               {"type", type},
               {"refs", std::move(refs)}};
  if (closest != nullptr) note["closest"] = closest;
  return note;
}

json LeftOut(const std::string& text, std::vector<json> refs) {
  return {{"kind", "left-out-of-groups"}, {"text", text}, {"refs", std::move(refs)}};
}

std::string Occurrence2With(const std::vector<std::string>& productValues) {
  json pairs = json::array();
  for (const std::string& value : productValues) pairs.push_back({{"key", "product"}, {"value", value}});
  return json{{"occurrenceIds", {"o"}}, {"namedRefs", pairs}}.dump();
}

std::vector<NoteCase> NoteCases() {
  const std::string named = R"({"product": {"uid": "P"}})";
  const std::string unnamed = R"({"element": {"uid": "E"}})";
  json many = json::array();
  for (int i = 0; i < 8; ++i) many.push_back(Ref("Occurrence", unnamed));
  std::vector<NoteCase> cases;
  // Letter case first, then the fewest edits; far from every known type, no
  // closest one.
  cases.push_back({"misspelt types",
                   json{{"op", "CreateKindBEvents"},
                        {"code", 0},
                        {"objects",
                         {Ref("UIDObject", R"({"uid": "A"})"), Ref("Ocurrence", "{}"), Ref("UIDObject", "x"),
                          Ref("Folder", "{}"), Ref("OCCURRENCE2", "{}")}}},
                   json::array({UnknownNote("UIDObject", {At("objects", 0), At("objects", 2)}, "UidObject"),
                                UnknownNote("Ocurrence", {At("objects", 1)}, "Occurrence"),
                                UnknownNote("Folder", {At("objects", 3)}, nullptr),
                                UnknownNote("OCCURRENCE2", {At("objects", 4)}, "Occurrence2")})});
  // One edit from Occurrence and from Occurrence2: the first known type wins.
  cases.push_back({"a tie between two known types",
                   json{{"op", "CreateKindCEvents"}, {"objects", {Ref("Occurrence1", "{}")}}},
                   json::array({UnknownNote("Occurrence1", {At("objects", 0)}, "Occurrence")})});
  // Three edits: more than two, but no more than a third of the letters.
  cases.push_back({"three edits from a long name",
                   json{{"op", "CreateKindCEvents"}, {"objects", {Ref("UidObj", "{}"), Ref("Ocurenc", "{}")}}},
                   json::array({UnknownNote("UidObj", {At("objects", 0)}, "UidObject"),
                                UnknownNote("Ocurenc", {At("objects", 1)}, "Occurrence")})});
  // Each type's references in list order, the first list's before the second's.
  cases.push_back({"unknown types in both lists of a selection",
                   json{{"op", "CreateSelectionEvents"},
                        {"first", {Ref("Alpha", "{}"), Ref("Beta", "{}"), Ref("Alpha", "{}")}},
                        {"second", {Ref("Beta", "{}"), Ref("Alpha", "{}")}}},
                   json::array({UnknownNote("Alpha", {At("first", 0), At("first", 2), At("second", 1)}, nullptr),
                                UnknownNote("Beta", {At("first", 1), At("second", 0)}, nullptr)})});
  cases.push_back({"occurrences in CreateKindAEvents",
                   json{{"op", "CreateKindAEvents"},
                        {"objects", {Ref("Occurrence2", "{"), Ref("UidObject", "{}"), Ref("Occurrence2", "{}")}}},
                   json::array({json{{"kind", "ignored-by-operation"},
                                     {"text", "CreateKindAEvents ignores references of type 'Occurrence2' by design"},
                                     {"type", "Occurrence2"},
                                     {"refs", {At("objects", 0), At("objects", 2)}}}})});
  // An entry is left out when its product's UID is empty once the plug-in
  // has filled it: the last "product" pair counts, and one that does not
  // read or names no UID leaves what was there. A payload that does not
  // read makes no entry at all.
  cases.push_back(
      {"selection entries without a product",
       json{{"op", "CreateSelectionEvents"},
            {"first",
             {Ref("Occurrence", unnamed), Ref("Occurrence2", Occurrence2With({R"({"uid": 5})"})),
              Ref("Occurrence2", Occurrence2With({R"({"uid": "P"})", R"({"uid": 5})", R"({"type": "T"})"})),
              Ref("Occurrence", named), Ref("Occurrence", "{")}},
            {"second",
             {Ref("Occurrence2", Occurrence2With({R"({"uid": "P"})", R"({"uid": ""})"})), Ref("Occurrence", "{}")}}},
       json::array({LeftOut("selection entries of references first[0], first[1], second[0] and second[1] name no "
                            "product UID and are left out of every group",
                            {At("first", 0), At("first", 1), At("second", 0), At("second", 1)})})});
  cases.push_back({"a selection entry without a product",
                   json{{"op", "CreateSelectionEvents"}, {"first", json::array()}, {"second", {Ref("Occurrence", unnamed)}}},
                   json::array({LeftOut(
                       "selection entry of reference second[0] names no product UID and is left out of every group",
                       {At("second", 0)})})});
  cases.push_back({"many of them",
                   json{{"op", "CreateSelectionEvents"}, {"first", many}, {"second", json::array()}},
                   json::array({LeftOut("selection entries of references first[0], first[1], first[2], first[3], "
                                        "first[4] and 3 more name no product UID and are left out of every group",
                                        {At("first", 0), At("first", 1), At("first", 2), At("first", 3),
                                         At("first", 4), At("first", 5), At("first", 6), At("first", 7)})})});
  // Six are all named: the last one in place of "and 1 more".
  cases.push_back({"six of them",
                   json{{"op", "CreateSelectionEvents"},
                        {"first", json(std::vector<json>(many.begin(), many.begin() + 6))},
                        {"second", json::array()}},
                   json::array({LeftOut("selection entries of references first[0], first[1], first[2], first[3], "
                                        "first[4] and first[5] name no product UID and are left out of every group",
                                        {At("first", 0), At("first", 1), At("first", 2), At("first", 3),
                                         At("first", 4), At("first", 5)})})});
  // An Occurrence2 entry has a product only through a "product" pair.
  cases.push_back({"an Occurrence2 entry without a product pair",
                   json{{"op", "CreateSelectionEvents"},
                        {"first", {Ref("Occurrence2", json{{"occurrenceIds", {"o"}},
                                                           {"namedRefs", {{{"key", "note"}, {"value", "x"}}}}}
                                                           .dump())}},
                        {"second", json::array()}},
                   json::array({LeftOut(
                       "selection entry of reference first[0] names no product UID and is left out of every group",
                       {At("first", 0)})})});
  // An Occurrence2 without a "product" pair names no product either.
  cases.push_back({"newer occurrences without a product pair",
                   json{{"op", "CreateSelectionEvents"},
                        {"first",
                         {Ref("Occurrence2", json{{"occurrenceIds", {"o"}},
                                                  {"namedRefs", {{{"key", "Xel0Element"}, {"value", R"({"uid": "E"})"}}}}}
                                                 .dump()),
                          Ref("Occurrence2", R"({"occurrenceIds": ["o"]})")}},
                        {"second", json::array()}},
                   json::array({LeftOut("selection entries of references first[0] and first[1] name no product UID and "
                                        "are left out of every group",
                                        {At("first", 0), At("first", 1)})})});
  cases.push_back({"seven of them",
                   json{{"op", "CreateSelectionEvents"}, {"first", json(std::vector<json>(many.begin(), many.begin() + 7))},
                        {"second", json::array()}},
                   json::array({LeftOut("selection entries of references first[0], first[1], first[2], first[3], "
                                        "first[4] and 2 more name no product UID and are left out of every group",
                                        {At("first", 0), At("first", 1), At("first", 2), At("first", 3),
                                         At("first", 4), At("first", 5), At("first", 6)})})});
  // Only a selection groups entries.
  cases.push_back({"no groups outside a selection",
                   json{{"op", "CreateKindCEvents"}, {"objects", {Ref("Occurrence", unnamed)}}}, json::array()});
  return cases;
}

TEST_F(Reads, NotesPointOutWhatThePluginPassesOver) {
  const std::vector<NoteCase> cases = NoteCases();
  json calls = json::array();
  for (const NoteCase& c : cases) calls.push_back(c.call);
  for (const char* mode : {"", "--echo"}) {
    SCOPED_TRACE(mode);
    const json lines = Lines(calls, *mode != '\0' ? std::vector<std::string>{mode} : std::vector<std::string>{});
    ASSERT_EQ(lines.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(cases[i].name);
      EXPECT_EQ(lines[i]["notes"], cases[i].notes);
    }
  }
}

// Documents of a run, however they are laid out: one a line, or indented
// with a "}" alone on the last line of each.
std::vector<std::string> Documents(const std::string& out, bool pretty) {
  std::vector<std::string> documents;
  std::istringstream stream(out);
  std::string document;
  for (std::string line; std::getline(stream, line);) {
    document += line + '\n';
    if (!pretty || line == "}") {
      documents.push_back(document);
      document.clear();
    }
  }
  EXPECT_EQ(document, "");
  return documents;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// tests/tools/golden holds what run printed for every example before lines
// had reads and notes (made by that build). A new example needs one: its
// lines up to "providers", closed.
TEST_F(Reads, OtherMembersAreByteForByteAsBefore) {
  std::size_t examples = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VORNELINK_EXAMPLES_DIR)) {
    if (entry.path().extension() != ".json") continue;
    ++examples;
    const std::string name = entry.path().stem().string();
    struct Mode {
      std::vector<std::string> options;
      const char* golden;
      const char* before;  // what ends the old document, and must go on
      const char* after;
    };
    for (const Mode& mode : {Mode{{}, ".jsonl", "}\n", R"(,"reads":[)"},
                             Mode{{"--echo"}, ".jsonl", "}\n", R"(,"reads":[)"},
                             Mode{{"--pretty"}, ".pretty.json", "\n}\n", ",\n  \"reads\": ["}}) {
      SCOPED_TRACE(name + mode.golden + (mode.options.empty() ? "" : " " + mode.options[0]));
      const std::filesystem::path golden = std::filesystem::path(VORNELINK_GOLDEN_DIR) / (name + mode.golden);
      ASSERT_TRUE(std::filesystem::exists(golden)) << "no golden output for " << entry.path();
      std::vector<std::string> args = {"run", entry.path().string(), "--plugin", kPlugin};
      args.insert(args.end(), mode.options.begin(), mode.options.end());
      const ProcessResult result = RunProcess(kHost, args, "", scratch_.Path());
      ASSERT_EQ(result.exitCode, 0) << result.err;
      const bool pretty = mode.golden == std::string(".pretty.json");
      const std::vector<std::string> old = Documents(ReadFile(golden), pretty);
      const std::vector<std::string> now = Documents(result.out, pretty);
      ASSERT_EQ(now.size(), old.size());
      for (std::size_t i = 0; i < old.size(); ++i) {
        const std::string& before = old[i];
        ASSERT_EQ(before.substr(before.size() - std::string(mode.before).size()), mode.before);
        const std::string kept = before.substr(0, before.size() - std::string(mode.before).size()) + mode.after;
        EXPECT_EQ(now[i].substr(0, kept.size()), kept) << "call " << i;
      }
    }
  }
  EXPECT_GT(examples, 0u);
}

}  // namespace
}  // namespace VornelinkHostTest
