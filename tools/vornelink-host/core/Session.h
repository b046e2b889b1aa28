#pragma once

// A session: the checking level, the resolution table and the calls that
// vornelink-host replays. A session is read and checked as a whole before
// anything runs, so that a broken file never leaves a replay half done.
// A valid session is read quickly, without a document; only a text that the
// quick reader declines is read again to find the message (SessionReaders.h).

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "BrowserInterop/InteropObjRef.h"

namespace VornelinkHost {

enum class Operation { CreateKindAEvents, CreateKindBEvents, CreateKindCEvents, CreateSelectionEvents };

std::string_view OperationName(Operation op) noexcept;

// A reference as the factory takes it, so that a call's lists are read
// into the very lists it is handed. Its payload is the text the plug-in gets
// as it stands: a string's text, or an object's or list's own text without
// the white space between its tokens (every token as written:
// 18446744073709551616, -0, 1.0, "\u00e9").
using ObjectRef = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;
// The same type as the factory's ObjectRefList. A reference has no move
// constructor, so such a list is filled in place and never grown.
using ObjectRefList = std::vector<ObjectRef>;

// Same types and texts in the same order.
bool SameReferences(const ObjectRefList& a, const ObjectRefList& b) noexcept;

struct Call {
  Operation op = Operation::CreateKindAEvents;
  std::uint32_t code = 0;  // CreateKindBEvents only
  ObjectRefList objects;   // the first list of CreateSelectionEvents
  ObjectRefList second;    // CreateSelectionEvents only

  friend bool operator==(const Call& a, const Call& b) noexcept {
    return a.op == b.op && a.code == b.code && SameReferences(a.objects, b.objects) &&
           SameReferences(a.second, b.second);
  }
};

struct Session {
  int checkingLevel = 0;
  std::map<std::string, std::string> resolve;     // UID -> identifier text
  std::optional<std::size_t> failServicePointAt;  // counted from the first call
  std::vector<Call> calls;

  friend bool operator==(const Session&, const Session&) = default;
};

// A session that cannot be read or does not have the expected shape. The
// message names the source, the position (line and column, or the member's
// path) and what was expected.
class SessionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads a session from JSON text; sourceName names it in messages.
// Throws SessionError.
Session ParseSession(std::string_view text, std::string_view sourceName);

// As ParseSession, reading text where it lies: it must be followed by 64
// readable bytes (SessionReaders::kPadding), which a file's or a request's
// buffer can hold at no cost, where ParseSession copies the text.
Session ParseSessionInPlace(std::string_view text, std::string_view sourceName);

// Reads one call object, as an element of a session's "calls" is read, with
// the same checks and messages; paths in messages start at the call
// ("objects[0].payload"). Throws SessionError.
Call ParseCall(std::string_view text, std::string_view sourceName);

// Reads a session from a file, or from standard input when path is "-".
// The text and the reader's index are freed before it returns, so that only
// the session is left. Throws SessionError, also when the file cannot be read.
Session ReadSession(const std::string& path);

}  // namespace VornelinkHost
