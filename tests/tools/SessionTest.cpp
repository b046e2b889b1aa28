// Reading one call on its own, as a client sends it: the same checks and
// messages as for a call in a session, with paths that start at the call.

#include "Session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "SessionReaders.h"

namespace VornelinkHostTest {
namespace {

using namespace std::string_literals;
using VornelinkHost::Call;
using VornelinkHost::Operation;
using VornelinkHost::ParseCall;
using VornelinkHost::ParseSession;
using VornelinkHost::SessionError;

// The message that read() is refused with, or "accepted".
template <class Read>
std::string Refusal(const Read& read) {
  // Only a SessionError counts as a refusal. Any other exception passes through and fails the
  // test, so a stray library error cannot pass for one of the expected messages.
  try {
    read();
    return "accepted";
  } catch (const SessionError& error) {
    return error.what();
  }
}

TEST(ParseCall, ReadsEachOperationAsASessionDoes) {
  struct Case {
    std::string text;
    Operation op;
    std::uint32_t code;
    std::vector<std::string> objects;  // type, payload, type, payload, ...
    // The list named "second", flattened in the same way. A selection call's "first" list is
    // expected in Call::objects, so the other operations leave this one empty.
    std::vector<std::string> second;
  };
  // A payload given as a string comes through as its contents, JSON or not ("not json", or nothing
  // at all), while an object or list comes through as its text. 4294967295 is the largest value a
  // 32-bit code can hold.
  const std::vector<Case> cases = {
      {R"({"op": "CreateKindAEvents", "objects": [{"type": "UidObject", "payload": {"uid": "U1", "type": "T"}}]})",
       Operation::CreateKindAEvents, 0, {"UidObject", R"({"uid":"U1","type":"T"})"}, {}},
      {R"({"code": 4294967295, "op": "CreateKindBEvents", "objects": [{"payload": "not json", "type": "X"}]})",
       Operation::CreateKindBEvents, 4294967295u, {"X", "not json"}, {}},
      {R"({"op": "CreateKindCEvents", "objects": []})", Operation::CreateKindCEvents, 0, {}, {}},
      {R"({"op": "CreateSelectionEvents", "first": [{"type": "A", "payload": [1]}], "second": [{"type": "B", "payload": ""}]})",
       Operation::CreateSelectionEvents, 0, {"A", "[1]"}, {"B", ""}},
  };
  // Alternates type and payload, so two references give four strings, and a lost or swapped
  // reference shows up as a plain difference between lists.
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
      // A name may not start with a digit; it may hold one after.
      {R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": {"1a": {"b2": 1, "b2": 2}}}]})",
       "call: objects[0].payload[\"1a\"].b2: duplicate member; expected each member once (a payload with repeated "
       "members can be given as a string)"},
      // Sixteen steps are written whole; of seventeen, the first six and the
      // last member.
      {R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" + std::string(12, '[') +
           R"({"a": 1, "a": 2})" + std::string(12, ']') + "}]}",
       "call: objects[0].payload[0][0][0][0][0][0][0][0][0][0][0][0].a: duplicate member; expected each member once "
       "(a payload with repeated members can be given as a string)"},
      {R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" + std::string(13, '[') +
           R"({"a": 1, "a": 2})" + std::string(13, ']') + "}]}",
       "call: objects[0].payload[0][0][0]\u2026(17 levels).a: duplicate member; expected each member once (a payload "
       "with repeated members can be given as a string)"},
      // The call, its list and the reference leave 997 levels to the payload.
      {R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" + std::string(998, '[') +
           std::string(998, ']') + "}]}",
       "call: objects[0].payload[0][0][0]\u2026(1000 levels): nested deeper than 1000 levels; give a deep payload as a "
       "string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    EXPECT_EQ(Refusal([&] { ParseCall(c.text, "call"); }), c.message);
  }
  const std::string deepest = R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" +
                              std::string(997, '[') + std::string(997, ']') + "}]}";
  EXPECT_EQ(ParseCall(deepest, "call").objects.at(0).payload.size(), 2 * 997u);
}

// Text for the quick reader: it may read SessionReaders::kPadding bytes past
// the end.
std::string Padded(const std::string& text) {
  // The reserve has to be made on the copy, as copying a string need not keep spare capacity. It
  // raises the capacity and leaves the size alone, so the text still ends where it did.
  std::string padded = text;
  padded.reserve(text.size() + VornelinkHost::SessionReaders::kPadding);
  return padded;
}

std::string PayloadOf(const std::string& payload) {
  // The payload goes in as raw JSON, unquoted and unescaped, so a caller who wants a string
  // payload must bring the quotes.
  return R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" + payload + "}]}";
}

// The reader passes a payload object or list on as written, only without
// the white space between its tokens; a document would turn the first into
// a double and write the others otherwise.
TEST(ParseCall, GivesAPayloadObjectOrListAsItsOwnTextMinified) {
  struct Case {
    std::string payload;
    std::string passed;
  };
  // Several of these numbers would not survive a conversion: 18446744073709551616 is 2 to the
  // power 64, one more than an unsigned 64-bit integer holds, 1E400 is beyond a double, and 1.50
  // would drop its last zero. "x  y" keeps both blanks and the escapes stay as spelled, because
  // only white space outside strings goes.
  const std::vector<Case> cases = {
      {R"({"n": 18446744073709551616, "m": -18446744073709551617})", R"({"n":18446744073709551616,"m":-18446744073709551617})"},
      {"[ -0, 1E400, -1e400, 1e-400, 1.0, 1.50, -2.5E+3, 0 ]", "[-0,1E400,-1e400,1e-400,1.0,1.50,-2.5E+3,0]"},
      {"[1" + std::string(400, '0') + "]", "[1" + std::string(400, '0') + "]"},
      {R"({"s": "\u00e9\/\"\\ \ud83d\ude00", "\u0061": "x  y", "a b" : [ true , false , null ] })",
       R"({"s":"\u00e9\/\"\\ \ud83d\ude00","\u0061":"x  y","a b":[true,false,null]})"},
      {"{\n\t\"uid\" :\r\n \"U1\"\n}", R"({"uid":"U1"})"},
      {"{ }", "{}"},
      {"[ [ ], { } ]", "[[],{}]"},
      // Keys that differ only as written are different members.
      {R"({"a": 1, "\u0062": 2, "b\u0061": 3})", R"({"a":1,"\u0062":2,"b\u0061":3})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.payload.substr(0, 120));
    const std::string text = PayloadOf(c.payload);
    EXPECT_EQ(ParseCall(text, "call").objects.at(0).payload, c.passed);
    // Called directly too, so that the checked reader is tested whichever way ParseCall takes.
    EXPECT_EQ(VornelinkHost::SessionReaders::ReadCallChecked(text, "call").objects.at(0).payload, c.passed);
    // The quick reader takes every one of them.
    Call quick;
    EXPECT_TRUE(VornelinkHost::SessionReaders::ReadCallQuickly(Padded(text), quick));
    // The padded copy was destroyed at the end of the statement before, so this holds only if the
    // Call owns its strings and keeps no views into the text.
    EXPECT_EQ(quick.objects.at(0).payload, c.passed);
  }
}

// Valid sessions, each read the same by both readers; the quick reader
// takes every one.
const std::vector<std::string>& ValidSessions() {
  static const std::vector<std::string> sessions = {
      R"({"calls": []})",
      "\xEF\xBB\xBF{\"calls\": []}",
      " \n{\"calls\": [] }\n\t ",
      R"({"$schema": "s\u00e9", "checkingLevel": -2147483648, "failServicePointAt": 2147483647, "calls": [],
          "resolve": {"P1": "1", "a b": "\u0000", "\ud83d\ude00": "", "\u0050\u0032": "x\ty\/"}})",
      R"({"checkingLevel": -0, "calls": [{"code": 0, "objects": [], "op": "CreateKindBEvents"}]})",
      R"({"calls": [{"op": "CreateKindBEvents", "code": 4294967295, "objects": [{"payload": "{\"uid\": \"U1\"}", "type": "UidObject"}]},
                    {"op": "CreateSelectionEvents", "second": [{"type": "B", "payload": [1, {"x": [null]}]}], "first": []},
                    {"op": "CreateKindCEvents", "objects": [{"type": "\u0054", "payload": "\"\\\b\f\n\r\t"}]}]})",
      R"({"calls": [{"\u006fp": "CreateKindAEvents", "objects": [{"type": "T", "payload": {"a": {"a": {"a": 1}}, "b": 1E400}}]}]})",
      // Seventeen members: repeated keys are then looked for in a set.
      R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": {"a": 1, "b": 2, "c": 3, "d": 4,
          "e": 5, "f": 6, "g": 7, "h": 8, "i": 9, "j": 10, "k": 11, "l": 12, "m": 13, "n": 14, "o": 15, "p": 16, "q": 17}}]}]})",
      // Escapes that decode to one, two, three and four bytes of UTF-8, each
      // at its bounds; keys with escaped quotes and backslashes, which end no
      // key.
      R"({"calls": [], "resolve": {"\u007f": "\u0080", "\u07ff": "\u0800", "\uffff": "\ud800\udc00",
          "\udbff\udfff": "", "a\"b": "c\\", "\\\"": "\""}})",
      R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T\"", "payload": {"a\"b": 1, "c\\": {"\"": 2},
          "\\\"": [], "d": "\"e\":"}}]}]})",
      // Five levels of the session and 995 of the payload: the deepest there is.
      R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )" + std::string(995, '[') +
          std::string(995, ']') + "}]}]}",
  };
  return sessions;
}

TEST(SessionReaders, QuickAndCheckedReadersGiveTheSameSession) {
  for (const std::string& text : ValidSessions()) {
    SCOPED_TRACE(text.substr(0, 120));
    VornelinkHost::Session quick;
    ASSERT_TRUE(VornelinkHost::SessionReaders::ReadSessionQuickly(Padded(text), quick));
    EXPECT_TRUE(quick == VornelinkHost::SessionReaders::ReadSessionChecked(text, "session"));
  }
  const VornelinkHost::Session session = ParseSession(ValidSessions()[3], "session");
  EXPECT_EQ(session.resolve.at("a b"), std::string(1, '\0'));
  EXPECT_EQ(session.resolve.at("\xF0\x9F\x98\x80"), "");
  EXPECT_EQ(session.resolve.at("P2"), "x\ty/");
  EXPECT_EQ(ParseSession(ValidSessions()[5], "session").calls.at(2).objects.at(0).type, "T");
  EXPECT_EQ(ParseSession(ValidSessions()[5], "session").calls.at(2).objects.at(0).payload, "\"\\\b\f\n\r\t");
  const VornelinkHost::Session escapes = ParseSession(ValidSessions()[8], "session");
  EXPECT_EQ(escapes.resolve.at("\x7F"), "\xC2\x80");
  EXPECT_EQ(escapes.resolve.at("\xDF\xBF"), "\xE0\xA0\x80");
  EXPECT_EQ(escapes.resolve.at("\xEF\xBF\xBF"), "\xF0\x90\x80\x80");
  EXPECT_EQ(escapes.resolve.at("\xF4\x8F\xBF\xBF"), "");
  EXPECT_EQ(escapes.resolve.at("a\"b"), "c\\");
  EXPECT_EQ(escapes.resolve.at("\\\""), "\"");
  const VornelinkHost::ObjectRef quoted = ParseSession(ValidSessions()[9], "session").calls.at(0).objects.at(0);
  EXPECT_EQ(quoted.type, "T\"");
  EXPECT_EQ(quoted.payload, R"({"a\"b":1,"c\\":{"\"":2},"\\\"":[],"d":"\"e\":"})");
}

// Texts that the quick reader must decline (each is refused, by the checked
// reader, with a message): what it lets through would run.
TEST(SessionReaders, QuickReaderDeclinesWhatTheCheckedOneRefuses) {
  const std::string call = R"({"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": )";
  const std::vector<std::string> refused = {
      "", "[]", R"({"calls": {}})", R"({})", R"({"calls": [], "calls": []})", R"({"calls": []} x)", R"({"calls": []} {"calls": []})", R"({"calls": [],})",
      "{\"calls\": []}\0"s, R"({"calls": [], "x": 1})", R"({"calls": [], "checkingLevel": 1.0})",
      R"({"calls": [], "checkingLevel": 2147483648})", R"({"calls": [], "failServicePointAt": 0})",
      R"({"calls": [], "resolve": {"a": 1}})", R"({"calls": [], "resolve": {"a": "1", "\u0061": "2"}})",
      R"({"calls": [], "$schema": 1})", R"({"calls": [], "$schema": "\x"})", R"({"calls": [], "$schema": "\ud800"})",
      R"({"calls": [], "$schema": "\udc00"})", R"({"calls": [], "$schema": "\udc00\ud800"})", R"({"calls": [], "$schema": "\u12"})",
      "{\"calls\": [], \"$schema\": \"\x01\"}", "{\"calls\": [], \"$schema\": \"\xC0\xAF\"}",
      R"({"calls": [{"op": "CreateKindAEvents"}]})", R"({"calls": [{"op": "CreateKindBEvents", "objects": []}]})",
      R"({"calls": [{"op": "CreateKindBEvents", "code": -1, "objects": []}]})",
      R"({"calls": [{"op": "CreateKindBEvents", "code": 18446744073709551616, "objects": []}]})",
      R"({"calls": [{"op": "CreateKindAEvents", "code": 1, "objects": []}]})",
      R"({"calls": [{"op": "CreateKindAEvents", "objects": [], "first": []}]})",
      R"({"calls": [{"op": "CreateSelectionEvents", "first": []}]})",
      R"({"calls": [{"op": "CreateSelectionEvents", "first": [], "second": [], "objects": []}]})",
      R"({"calls": [{"op": "CreateKindDEvents", "objects": []}]})", R"({"calls": [{"op": 1, "objects": []}]})",
      R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T"}]}]})",
      R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": 1}]}]})",
      R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": "", "x": 1}]}]})",
      R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": 1, "payload": ""}]}]})",
      R"({"calls": [)" + call + R"({"a": 1, "a": 2}}]}]})",
      R"({"calls": [)" + call + R"({"a": 1, "\u0061": 2}}]}]})",
      R"({"calls": [)" + call + R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7, "h": 8, "i": 9,
          "j": 10, "k": 11, "l": 12, "m": 13, "n": 14, "o": 15, "p": 16, "q": 17, "a": 18}}]}]})",
      // The seventeenth key again, once the keys are in the set.
      R"({"calls": [)" + call + R"({"a": 1, "b": 2, "c": 3, "d": 4, "e": 5, "f": 6, "g": 7, "h": 8, "i": 9,
          "j": 10, "k": 11, "l": 12, "m": 13, "n": 14, "o": 15, "p": 16, "q": 17, "r": 18, "q": 19}}]}]})",
      R"({"calls": [)" + call + R"({"a\"": 1, "a\"": 2}}]}]})",
      R"({"calls": [], "resolve": {"a\"": "1", "a\u0022": "2"}})",
      R"({"calls": [)" + call + R"([01]}]}]})", R"({"calls": [)" + call + R"([1.]}]}]})",
      R"({"calls": [)" + call + R"([1e]}]}]})", R"({"calls": [)" + call + R"([-]}]}]})",
      R"({"calls": [)" + call + R"([+1]}]}]})", R"({"calls": [)" + call + R"([.5]}]}]})",
      R"({"calls": [)" + call + R"([1 2]}]}]})", R"({"calls": [)" + call + R"([tru]}]}]})",
      R"({"calls": [)" + call + R"([nul]}]}]})", R"({"calls": [)" + call + R"([truex]}]}]})",
      R"({"calls": [)" + call + R"(["a" "b"]}]}]})", R"({"calls": [)" + call + R"([1,]}]}]})",
      R"({"calls": [)" + call + R"({"a" 1}}]}]})", R"({"calls": [)" + call + R"({"a": }}]}]})",
      R"({"calls": [)" + call + R"(["\q"]}]}]})", R"({"calls": [)" + call + R"({"\ud800": 1}}]}]})",
      R"({"calls": [)" + call + R"([1]]}]}]})", R"({"calls": [)" + call + R"([1}]}]})",
      R"({"calls": [)" + call + std::string(996, '[') + std::string(996, ']') + "}]}]}",
      // A string value followed by ':' is no member name, and what follows
      // is no value of it.
      R"({"$schema": "2": }, "calls": []})", R"({"$schema": "2": "x"}, "calls": []})",
      R"({"resolve": {"a": "b": "c"}, "d": "e"}, "calls": []})",
      R"({"calls": [{"op": "CreateKindAEvents": }, "objects": []}]})",
      R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T": }, "payload": "p"}]}]})",
      R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": "p": }]}]}]})",
      R"({"calls": [)" + call + R"(["a": 1]}]}]})", R"({"calls": [)" + call + R"({"a": "b": }}]}]})",
      // An overflowing number that text after it cannot continue.
      R"({"calls": [)" + call + R"([6E400E4]}]}]})", R"({"calls": [)" + call + R"([1e400.5]}]}]})",
      R"({"calls": [], "checkingLevel": 1E400E4})",
      "\xEF\xBB{\"calls\": []}",
  };
  for (const std::string& text : refused) {
    SCOPED_TRACE(text.substr(0, 120));
    VornelinkHost::Session quick;
    EXPECT_FALSE(VornelinkHost::SessionReaders::ReadSessionQuickly(Padded(text), quick));
    EXPECT_THROW(ParseSession(text, "session"), SessionError);
  }
}

// Each session of ValidSessions() broken in many ways, a byte at a time: for
// each text, either both readers take it and read it alike, or the quick one
// declines it and the message is one of ours.
TEST(SessionReaders, ReadersAgreeOnBrokenSessions) {
  // Characters from the JSON grammar are mixed with awkward bytes: \xff occurs nowhere in UTF-8,
  // and \xc3 needs a continuation byte after it. The zero byte is added separately because the
  // literal would end at it.
  const std::string bytes = std::string("{}[]\",:\\ 0-1eE.+tfnlu\x7f\xff\xc3\xa9") + '\0';
  // The draws are reduced with % rather than through a standard distribution, whose results can
  // differ between libraries. An extra draw anywhere in the loop changes the texts after it.
  std::mt19937 random(20240611);  // fixed, so that a failure repeats
  std::size_t refused = 0, taken = 0;
  for (const std::string& valid : ValidSessions()) {
    for (int round = 0; round < 400; ++round) {
      std::string text = valid;
      for (int edit = 1 + static_cast<int>(random() % 3); edit > 0; --edit) {
        // The position can be one past the last byte, so an insertion can append: in the 13-byte
        // {"calls": []} that is position 13. Erasing and overwriting have no byte there and are
        // skipped, so a text can come out unchanged.
        const std::size_t at = random() % (text.size() + 1);
        const char byte = bytes[random() % bytes.size()];
        switch (random() % 3) {
          case 0: text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), byte); break;
          case 1: if (at < text.size()) text.erase(at, 1); break;
          default: if (at < text.size()) text[at] = byte; break;
        }
      }
      SCOPED_TRACE(testing::PrintToString(text.substr(0, 200)));
      VornelinkHost::Session quick;
      // The quick reader's verdict is taken first, so that both ways out of the checked reader, a
      // session or a SessionError, can be held against it.
      const bool quickly = VornelinkHost::SessionReaders::ReadSessionQuickly(Padded(text), quick);
      try {
        const VornelinkHost::Session checked = VornelinkHost::SessionReaders::ReadSessionChecked(text, "session");
        ++taken;
        EXPECT_TRUE(quickly);
        if (quickly) {
          EXPECT_TRUE(quick == checked);
        }
      } catch (const SessionError& error) {
        ++refused;
        EXPECT_FALSE(quickly);
        const std::string message = error.what();
        // The message must start with the name passed in, must not carry the mark of the JSON
        // library's own texts, json.exception, and must stay on one line.
        EXPECT_EQ(message.rfind("session", 0), 0u) << message;
        EXPECT_EQ(message.find("json.exception"), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      }
    }
  }
  // Both outcomes are met often, or the edits test little.
  EXPECT_GT(refused, 1000u);
  // Nine sessions with 400 rounds each give 3600 texts, and each is counted as refused or taken,
  // so the two counts add up to that.
  EXPECT_GT(taken, 100u);
}

// Messages in our own words where the JSON library has its own, or would
// name a large integer "a number with a fraction or exponent".
TEST(ParseSession, SaysWhatIsWrongWithNumbersInItsOwnWords) {
  struct Case {
    std::string text;
    std::string message;
  };
  const std::string kCall = R"({"op": "CreateKindBEvents", "objects": [], "code": )";
  const std::vector<Case> cases = {
      {R"({"calls": [)" + kCall + "18446744073709551616}]}",
       "session: calls[0].code: expected an integer from 0 to 4294967295, got 18446744073709551616"},
      {R"({"calls": [)" + kCall + "-99999999999999999999}]}",
       "session: calls[0].code: expected an integer from 0 to 4294967295, got -99999999999999999999"},
      {R"({"calls": [)" + kCall + "1" + std::string(400, '0') + "}]}",
       "session: calls[0].code: expected an integer from 0 to 4294967295, got an integer of 401 digits"},
      {R"({"calls": [)" + kCall + "1e400}]}",
       "session: calls[0].code: expected an integer from 0 to 4294967295, got a number with a fraction or exponent"},
      {R"({"calls": [], "checkingLevel": -1E400})",
       "session: checkingLevel: expected an integer from -2147483648 to 2147483647, got a number with a fraction or "
       "exponent"},
      {R"({"calls": [], "failServicePointAt": 18446744073709551616})",
       "session: failServicePointAt: expected an integer from 1 to 2147483647, got 18446744073709551616"},
      {R"({"calls": 18446744073709551616})", "session: calls: expected a list of calls, got an integer"},
      {R"({"calls": 1e400})", "session: calls: expected a list of calls, got a number with a fraction or exponent"},
      {R"({"calls": [], "x": 1e400})",
       "session: x: unknown member; expected one of $schema, checkingLevel, resolve, failServicePointAt, calls"},
      // A number beyond a double's range is valid JSON: what is wrong comes
      // after it.
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": [1E400, -1e999, tru]}]}]})",
       "session:1:96: syntax error while parsing value - invalid literal"},
      // What follows an overflowing number is read as it follows it.
      {R"({"calls": [], "checkingLevel": 1E400E4})",
       "session:1:37: syntax error while parsing object - invalid literal; expected '}'"},
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": [6E400E4]}]}]})",
       "session:1:83: syntax error while parsing array - invalid literal; expected ']'"},
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": 1e400}]}]})",
       "session: calls[0].objects[0].payload: expected the payload as a string of JSON text, an object or a list, "
       "got a number with a fraction or exponent"},
      {R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": 18446744073709551616}]}]})",
       "session: calls[0].objects[0].payload: expected the payload as a string of JSON text, an object or a list, "
       "got an integer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    EXPECT_EQ(Refusal([&] { ParseSession(c.text, "session"); }), c.message);
  }
}

// ReadSession takes a file of its size at once and anything else (here a
// pipe of several times its first buffer) in growing steps.
TEST(ReadSession, ReadsStandardInputOfAnySize) {
  std::string text = R"({"calls": [{"op": "CreateKindAEvents", "objects": [)";
  for (int i = 0; i < 20000; ++i) text += std::string(i ? "," : "") + R"({"type": "T", "payload": "U)" + std::to_string(i) + "\"}";
  text += "]}]}";
  // 4u << 16 is 262144 bytes. A shorter text would leave the growing steps untested, so the test
  // stops here rather than pass for nothing.
  ASSERT_GT(text.size(), 4u << 16);
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  // Keeps the process's real standard input open under another number, so that it can be put back
  // for the tests that follow.
  const int savedInput = ::dup(STDIN_FILENO);
  ASSERT_GE(::dup2(pipeEnds[0], STDIN_FILENO), 0);
  ::close(pipeEnds[0]);
  // Writes from a second thread because a pipe holds a limited amount: writing it all before
  // reading would block for good. Closing the write end afterwards is what tells the reader that
  // the input has ended.
  std::thread writer([&] {
    for (std::size_t at = 0; at < text.size();) {
      const ssize_t n = ::write(pipeEnds[1], text.data() + at, text.size() - at);
      if (n <= 0) break;
      at += static_cast<std::size_t>(n);
    }
    ::close(pipeEnds[1]);
  });
  VornelinkHost::Session session;
  std::string failure;
  // A SessionError is kept as text for later. If it escaped from here, it would destroy a thread
  // that is still joinable, which ends the whole process.
  try {
    session = VornelinkHost::ReadSession("-");
  } catch (const SessionError& error) {
    failure = error.what();
  }
  // The thread uses text and pipeEnds by reference, so it has to end before they go out of scope.
  writer.join();
  ::dup2(savedInput, STDIN_FILENO);
  ::close(savedInput);
  // The checks wait until the thread is joined and standard input is back, since a failing ASSERT
  // returns from the test at once.
  EXPECT_EQ(failure, "");
  ASSERT_EQ(session.calls.size(), 1u);
  ASSERT_EQ(session.calls[0].objects.size(), 20000u);
  EXPECT_EQ(session.calls[0].objects[19999].payload, "U19999");
  EXPECT_TRUE(session == ParseSession(text, "standard input"));
}

// A regular file is read where it lies (mapped), followed by the reader's
// zero padding whatever its length against the page size: ending just
// before, on and just after a page's end, and a page's end less the
// padding. A refusal reads as it does from text.
TEST(ReadSession, ReadsARegularFileOfEveryLengthAgainstThePage) {
  const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::string call = R"({"calls": [{"op": "CreateKindAEvents", "objects": [{"type": "T", "payload": "U1"}]}]})";
  char path[] = "/tmp/vornelink-session-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::size_t lengths[] = {call.size(), page - 1, page, page + 1, page - VornelinkHost::SessionReaders::kPadding,
                                 3 * page};
  for (const std::size_t length : lengths) {
    SCOPED_TRACE(length);
    for (const bool broken : {false, true}) {
      // Spaces after the document; a broken one ends in an open string.
      std::string text = broken ? call.substr(0, call.size() - 12) : call;
      text.resize(length, ' ');
      if (broken) text.back() = '"';
      std::FILE* file = std::fopen(path, "wb");
      ASSERT_NE(file, nullptr);
      ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
      std::fclose(file);
      if (broken) {
        EXPECT_NE(Refusal([&] { ParseSession(text, path); }), "accepted");
        EXPECT_EQ(Refusal([&] { VornelinkHost::ReadSession(path); }),
                  Refusal([&] { ParseSession(text, path); }));
        continue;
      }
      const VornelinkHost::Session session = VornelinkHost::ReadSession(path);
      ASSERT_EQ(session.calls.size(), 1u);
      ASSERT_EQ(session.calls[0].objects.size(), 1u);
      EXPECT_EQ(session.calls[0].objects[0].payload, "U1");
    }
  }
  ::unlink(path);
}

}  // namespace
}  // namespace VornelinkHostTest
