// Reading one call on its own, as a client sends it: the same checks and
// messages as for a call in a session, with paths that start at the call.

#include "Session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VornelinkHostTest {
namespace {

using namespace std::string_literals;
using VornelinkHost::Call;
using VornelinkHost::Operation;
using VornelinkHost::ParseCall;
using VornelinkHost::ParseSession;
using VornelinkHost::SessionError;

TEST(ParseCall, ReadsEachOperationAsASessionDoes) {
  struct Case {
    std::string text;
    Operation op;
    std::uint32_t code;
    std::vector<std::string> objects;  // type, payload, type, payload, ...
    std::vector<std::string> second;
  };
  const std::vector<Case> cases = {
      {R"({"op": "CreateKindAEvents", "objects": [{"type": "UidObject", "payload": {"uid": "U1", "type": "T"}}]})",
       Operation::CreateKindAEvents, 0, {"UidObject", R"({"uid":"U1","type":"T"})"}, {}},
      {R"({"code": 4294967295, "op": "CreateKindBEvents", "objects": [{"payload": "not json", "type": "X"}]})",
       Operation::CreateKindBEvents, 4294967295u, {"X", "not json"}, {}},
      {R"({"op": "CreateKindCEvents", "objects": []})", Operation::CreateKindCEvents, 0, {}, {}},
      {R"({"op": "CreateSelectionEvents", "first": [{"type": "A", "payload": [1]}], "second": [{"type": "B", "payload": ""}]})",
       Operation::CreateSelectionEvents, 0, {"A", "[1]"}, {"B", ""}},
  };
  const auto flatten = [](const std::vector<VornelinkHost::ObjectRef>& refs) {
    std::vector<std::string> flat;
    for (const auto& ref : refs) {
      flat.push_back(ref.type);
      flat.push_back(ref.payload);
    }
    return flat;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Call call = ParseCall(c.text, "call");
    EXPECT_EQ(call.op, c.op);
    EXPECT_EQ(call.code, c.code);
    EXPECT_EQ(flatten(call.objects), c.objects);
    EXPECT_EQ(flatten(call.second), c.second);

    // The same call inside a session reads alike.
    const Call inSession = ParseSession(R"({"calls": [)" + c.text + "]}", "session").calls.at(0);
    EXPECT_EQ(flatten(inSession.objects), c.objects);
    EXPECT_EQ(flatten(inSession.second), c.second);
  }
}

TEST(ParseCall, RefusesWithPathsFromTheCall) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"[]", "call: top level: expected a call object, got a list"},
      {"{\"op\": \"CreateKindAEvents\", \"objects\": []}\0x"s,
       "call:1:43: syntax error while parsing value - unexpected zero byte; expected end of input"},
      {R"({"op": "CreateKindAEvents"})", "call: top level: missing member \"objects\" (a list of references)"},
      {R"({"op": 1, "objects": []})", "call: op: expected the operation's name, got an integer"},
      {R"({"op": "CreateKindAEvents", "objects": [], "calls": []})", "call: calls: unknown member; expected one of op, objects"},
      {R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": 1}]})",
       "call: objects[0].payload: expected the payload as a string of JSON text, an object or a list, got an integer"},
      {R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": {"uid": 1, "uid": 2}}]})",
       "call: objects[0].payload.uid: duplicate member; expected each member once (a payload with repeated members "
       "can be given as a string)"},
      // The call, its list and the reference leave 997 levels to the payload.
      {R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" + std::string(998, '[') +
           std::string(998, ']') + "}]}",
       "call: objects[0].payload[0][0][0]\u2026(1000 levels): nested deeper than 1000 levels; give a deep payload as a "
       "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    try {
      ParseCall(c.text, "call");
      ADD_FAILURE() << "accepted";
    } catch (const SessionError& error) {
      EXPECT_EQ(error.what(), c.message);
    }
  }
  const std::string deepest = R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" +
                              std::string(997, '[') + std::string(997, ']') + "}]}";
  EXPECT_EQ(ParseCall(deepest, "call").objects.at(0).payload.size(), 2 * 997u);
}

}  // namespace
}  // namespace VornelinkHostTest
