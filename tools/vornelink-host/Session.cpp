/*
 * Turns JSON text, read from a file, standard input or a string, into a Session or a single Call.
 * The text passes through two stages: DocumentBuilder takes the JSON reader's events and builds an
 * ordered document, with a stack of open containers that tells it where it is; SessionReader then
 * checks that document's shape and copies the values out. Syntax errors are placed by line and
 * column, the other refusals of a document mostly by a path such as calls[0].op. The first error
 * ends the work with a SessionError, so no partly filled result is returned.
 */
#include "Session.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <initializer_list>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

namespace VornelinkHost {

namespace {

// Keeps member order, so that a payload object is written out as it was
// given.
using Json = nlohmann::ordered_json;

// Deeper documents are refused: writing a payload back out recurses once per
// level.
constexpr std::size_t kMaxDepth = 1000;

// Paths of more steps than this are shortened in messages to their first
// kPathHead steps, the number of steps and a last member; only a payload
// nests that deep.
constexpr std::size_t kPathLimit = 16;
// Must not exceed kPathLimit: JoinSteps reads this many steps without checking that they exist.
constexpr std::size_t kPathHead = 6;

// Tells whether a key can stand in a path without quotes: "a1" can, while "1a", "$schema" and the
// empty key cannot. The ranges are plain ASCII, so the locale has no say.
bool IsIdentifier(std::string_view key) {
  if (key.empty()) return false;
  for (std::size_t i = 0; i < key.size(); ++i) {
    const char c = key[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

// Bytes that are not UTF-8 come out as the replacement character; with the library's default
// handler, dump would throw while an error message is being made.
std::string Quote(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// "calls[0]" and "op" give calls[0].op; an empty path and "$schema" give ["$schema"], with no dot
// before the bracket.
std::string MemberPath(const std::string& path, const std::string& key) {
  if (IsIdentifier(key)) return path.empty() ? key : path + "." + key;
  return path + "[" + Quote(key) + "]";
}

std::string ElementPath(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// An empty path is the document itself, so a message reads "s.json: top level: ..." rather than
// having a gap between two colons.
std::string PathError(std::string_view sourceName, const std::string& path, const std::string& what) {
  return std::string(sourceName) + ": " + (path.empty() ? "top level" : path) + ": " + what;
}

// One step of a path: ".key" (no dot when first), ["key"] or [index].
std::string MemberStep(bool first, const std::string& key) {
  if (IsIdentifier(key)) return first ? key : "." + key;
  return "[" + Quote(key) + "]";
}

std::string ElementStep(std::size_t index) { return "[" + std::to_string(index) + "]"; }

// For example calls[0].objects[0].payload[0]…(1000 levels).uid
std::string JoinSteps(const std::vector<std::string>& steps) {
  std::string path;
  if (steps.size() <= kPathLimit) {
    for (const std::string& step : steps) path += step;
    return path;
  }
  for (std::size_t i = 0; i < kPathHead; ++i) path += steps[i];
  path += "\u2026(" + std::to_string(steps.size()) + " levels)";
  // A last index says little without the steps before it and is left out. A member is kept,
  // whether it starts with a dot or, when quoted, with a bracket and a quotation mark.
  if (steps.back().front() != '[' || steps.back()[1] == '"') path += steps.back();
  return path;
}

// "source:line:column" of the byte at offset (1-based line and column).
std::string PositionOf(std::string_view sourceName, std::string_view text, std::size_t offset) {
  const std::size_t end = std::min(offset, text.size());
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < end; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return std::string(sourceName) + ":" + std::to_string(line) + ":" + std::to_string(column);
}

// Builds the document while it is read, refusing duplicate members (an
// object could not be written back as given) and excessive nesting.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
 public:
  // Keeps only a view of the name, so the caller's string must outlive the builder.
  explicit DocumentBuilder(std::string_view sourceName) : sourceName_(sourceName) {}

  // Moves the document out, so it is good for one call, after the parse has succeeded.
  Json TakeRoot() { return std::move(root_); }

  // The reader goes on while its handlers return true. Add never returns null, so a value handler
  // never stops it; refusals leave by exception instead.
  bool null() override { return Add(Json(nullptr)) != nullptr; }
  bool boolean(bool value) override { return Add(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) override { return Add(Json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return Add(Json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t&) override { return Add(Json(value)) != nullptr; }
  bool string(string_t& value) override { return Add(Json(std::move(value))) != nullptr; }
  bool binary(binary_t& value) override { return Add(Json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t) override { return Open(Json::object(), true); }
  bool key(string_t& key) override {
    Frame& frame = frames_.back();
    // The set is what finds duplicates: Add's emplace would silently keep the first value and drop
    // the second.
    if (!frame.keys.insert(key).second) {
      std::vector<std::string> path = CurrentPath();
      path.push_back(MemberStep(path.empty(), key));
      Fail(path,
           "duplicate member; expected each member once (a payload with repeated members can be given as a string)");
    }
    // Moved only now, since the check and its message above still need the key. Add and the path
    // methods read it from the frame.
    frame.key = std::move(key);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array(), false); }
  bool end_array() override { return Close(); }

  // Returning false makes sax_parse return false, upon which ParseDocument throws the text kept in
  // error_.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
    // position counts the bytes read, the offending one included.
    const std::size_t offset = position > 0 ? position - 1 : 0;
    std::string reason = Reason(error.what());
    // The reader stops at a zero byte as at the end of the input.
    constexpr std::string_view kEnd = "unexpected end of input";
    const std::size_t end = reason.find(kEnd);
    // Both conditions are needed: the message must speak of the end of input, and the byte at that
    // place must really be zero. Input that is merely cut short keeps its own message.
    if (offset < text_.size() && text_[offset] == '\0' && end != std::string::npos)
      reason.replace(end, kEnd.size(), "unexpected zero byte");
    error_ = PositionOf(sourceName_, text_, offset) + ": " + reason;
    return false;
  }

  const std::string& Error() const noexcept { return error_; }
  // Call before parsing: parse_error counts lines in this text and looks in it for the zero byte.
  void SetText(std::string_view text) noexcept { text_ = text; }

 private:
  struct Frame {
    // Points into the tree under root_. It stays valid because a container gets no new members or
    // elements while one of its children is open, so its storage does not move under the child.
    Json* value;
    bool isObject;
    std::string key;                   // of the member being read
    std::unordered_set<std::string> keys;  // seen so far
  };

  // Stores the value where the reader stands: as the root when nothing is open, under the pending
  // key in an object, or at the end of a list. Returns the stored value's address, which Open
  // needs for its frame.
  Json* Add(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.isObject) {
      auto& members = frame.value->get_ref<Json::object_t&>();
      // The key has already passed the duplicate check, so this always inserts.
      return &members.emplace(frame.key, std::move(value)).first->second;
    }
    auto& elements = frame.value->get_ref<Json::array_t&>();
    elements.push_back(std::move(value));
    return &elements.back();
  }

  bool Open(Json container, bool isObject) {
    // Checked before adding, so 1000 open containers are accepted and the 1001st is refused. The
    // order also matters to NextPath, which takes the list's present size as the coming element's
    // index.
    if (frames_.size() >= kMaxDepth)
      Fail(NextPath(), "nested deeper than " + std::to_string(kMaxDepth) + " levels; give a deep payload as a string");
    Json* value = Add(std::move(container));
    frames_.push_back(Frame{value, isObject, {}, {}});
    return true;
  }

  // The container is already in its parent since Open, so only its frame goes.
  bool Close() {
    frames_.pop_back();
    return true;
  }

  // The steps to the value being read.
  std::vector<std::string> CurrentPath() const {
    std::vector<std::string> path;
    for (const Frame& frame : frames_) {
      if (&frame == &frames_.back()) break;
      // The next frame is a member or element of this one.
      path.push_back(frame.isObject ? MemberStep(path.empty(), frame.key) : ElementStep(frame.value->size() - 1));
    }
    return path;
  }

  // The steps to the value about to be added.
  std::vector<std::string> NextPath() const {
    if (frames_.empty()) return {};
    const Frame& frame = frames_.back();
    std::vector<std::string> path = CurrentPath();
    // Here the element is not in the list yet, so its index is size(): 0 for an empty list.
    path.push_back(frame.isObject ? MemberStep(path.empty(), frame.key) : ElementStep(frame.value->size()));
    return path;
  }

  [[noreturn]] void Fail(const std::vector<std::string>& path, const std::string& what) const {
    throw SessionError(PathError(sourceName_, JoinSteps(path), what));
  }

  // The reader's message without its prefix, its position and the text it
  // last read (which may hold the very bytes that are not UTF-8).
  static std::string Reason(std::string_view what) {
    // The first ": " ends the library's prefix with its line and column; PositionOf supplies the
    // place instead.
    const std::size_t colon = what.find(": ");
    if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    std::string reason(what);
    const std::size_t lastRead = reason.find("; last read: '");
    if (lastRead != std::string::npos) {
      const std::size_t expected = reason.find("'; expected ", lastRead);
      // Cuts through the closing quotation mark and keeps what follows: "invalid literal; last
      // read: 'ab'; expected X" becomes "invalid literal; expected X". Without an expected part,
      // everything from the cut on goes.
      reason.erase(lastRead, expected == std::string::npos ? std::string::npos : expected + 1 - lastRead);
    }
    return reason;
  }

  std::string_view sourceName_;
  std::string_view text_;
  Json root_;
  std::vector<Frame> frames_;
  std::string error_;
};

const char* Describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "a list";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::null: return "null";
    // The spelling decides, not the value: 1.0 is told as this and is refused where an integer is
    // wanted.
    case Json::value_t::number_float: return "a number with a fraction or exponent";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    default: return "something else";
  }
}

// Checks the shape of a parsed document and copies it into a Session.
class SessionReader {
 public:
  explicit SessionReader(std::string_view sourceName) : sourceName_(sourceName) {}

  // Unknown members are refused before any value is read. An optional member that is absent leaves
  // the field as Session initialises it; only calls must be present, and it may be empty.
  Session Read(const Json& root) {
    Session session;
    RequireObject(root, "", {"$schema", "checkingLevel", "resolve", "failServicePointAt", "calls"});
    // Names the document's JSON Schema, for editors; nothing here reads it.
    if (const Json* schema = Find(root, "$schema"))
      RequireType(*schema, MemberPath("", "$schema"), Json::value_t::string,
                  "the address of a JSON Schema as a string");
    if (const Json* level = Find(root, "checkingLevel"))
      session.checkingLevel = static_cast<int>(Integer(*level, "checkingLevel", INT_MIN, INT_MAX));
    if (const Json* resolve = Find(root, "resolve")) session.resolve = Resolution(*resolve, "resolve");
    if (const Json* fail = Find(root, "failServicePointAt"))
      session.failServicePointAt =
          static_cast<std::size_t>(Integer(*fail, "failServicePointAt", 1, static_cast<long long>(INT_MAX)));
    const Json& calls = Require(root, "", "calls", "a list of calls");
    RequireType(calls, "calls", Json::value_t::array, "a list of calls");
    for (std::size_t i = 0; i < calls.size(); ++i) session.calls.push_back(ReadCall(calls[i], ElementPath("calls", i)));
    return session;
  }

  // path is where the call lies in its document ("" for a document of its
  // own).
  Call ReadCall(const Json& value, const std::string& path) {
    // The operation is read before the other members are checked, because it decides which members
    // are allowed. Each branch then lists its own set, so a "code" given to CreateKindAEvents is
    // an unknown member.
    RequireType(value, path, Json::value_t::object, "a call object");
    const Json& op = Require(value, path, "op", "the operation's name");
    const std::string opPath = MemberPath(path, "op");
    RequireType(op, opPath, Json::value_t::string, "the operation's name");
    const std::string& name = op.get_ref<const std::string&>();

    Call call;
    if (name == "CreateKindAEvents" || name == "CreateKindCEvents") {
      // The two operations take the same members and differ only in the value stored.
      call.op = name == "CreateKindAEvents" ? Operation::CreateKindAEvents : Operation::CreateKindCEvents;
      RequireObject(value, path, {"op", "objects"});
      call.objects = References(Require(value, path, "objects", "a list of references"), MemberPath(path, "objects"));
    } else if (name == "CreateKindBEvents") {
      call.op = Operation::CreateKindBEvents;
      RequireObject(value, path, {"op", "code", "objects"});
      call.code = static_cast<std::uint32_t>(
          Integer(Require(value, path, "code", "an integer from 0 to 4294967295"), MemberPath(path, "code"), 0,
                  UINT32_MAX));
      call.objects = References(Require(value, path, "objects", "a list of references"), MemberPath(path, "objects"));
    } else if (name == "CreateSelectionEvents") {
      call.op = Operation::CreateSelectionEvents;
      RequireObject(value, path, {"op", "first", "second"});
      // The first list shares the field that the other operations use; only the second has one of
      // its own.
      call.objects = References(Require(value, path, "first", "a list of references"), MemberPath(path, "first"));
      call.second = References(Require(value, path, "second", "a list of references"), MemberPath(path, "second"));
    } else {
      Fail(opPath,
           "expected one of \"CreateKindAEvents\", \"CreateKindBEvents\", \"CreateKindCEvents\", "
           "\"CreateSelectionEvents\", got " +
               Quote(name));
    }
    return call;
  }

  // Keeps the references in the order given, repeats included; an empty list gives an empty
  // vector.
  std::vector<ObjectRef> References(const Json& value, const std::string& path) {
    RequireType(value, path, Json::value_t::array, "a list of references");
    std::vector<ObjectRef> refs;
    refs.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string refPath = ElementPath(path, i);
      const Json& ref = value[i];
      RequireType(ref, refPath, Json::value_t::object, "a reference {\"type\": ..., \"payload\": ...}");
      RequireObject(ref, refPath, {"type", "payload"});
      const Json& type = Require(ref, refPath, "type", "the reference's type name");
      RequireType(type, MemberPath(refPath, "type"), Json::value_t::string, "the reference's type name");
      const Json& payload = Require(ref, refPath, "payload", "the payload");
      ObjectRef out;
      out.type = type.get<std::string>();
      if (payload.is_string()) {
        // Taken as it stands and not parsed here, so text that is not JSON gets through this
        // check. This is also the way to pass a payload that DocumentBuilder would refuse.
        out.payload = payload.get<std::string>();
      } else if (payload.is_object() || payload.is_array()) {
        // Written compactly with the members in their order: { "b": 1, "a": 2 } becomes
        // {"b":1,"a":2}.
        out.payload = payload.dump();
      } else {
        Fail(MemberPath(refPath, "payload"),
             std::string("expected the payload as a string of JSON text, an object or a list, got ") +
                 Describe(payload));
      }
      refs.push_back(std::move(out));
    }
    return refs;
  }

 private:
  // The map sorts by UID, so the document's order is not kept. Duplicate UIDs have been refused
  // while parsing, so emplace drops nothing.
  std::map<std::string, std::string> Resolution(const Json& value, const std::string& path) {
    RequireType(value, path, Json::value_t::object, "an object from UID to identifier text");
    std::map<std::string, std::string> table;
    for (const auto& [uid, identifier] : value.items()) {
      RequireType(identifier, MemberPath(path, uid), Json::value_t::string, "the identifier text");
      table.emplace(uid, identifier.get<std::string>());
    }
    return table;
  }

  // Returns a number within min and max, both included, or throws. max must not be negative, since
  // it is compared as unsigned below.
  long long Integer(const Json& value, const std::string& path, long long min, long long max) {
    const std::string expected = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
    // Comes first because is_number_integer is true for unsigned values too.
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      // The unsigned comparison must precede the cast: 18446744073709551615 would turn into -1,
      // which the range of checkingLevel would let through.
      if (number <= static_cast<std::uint64_t>(max) && static_cast<long long>(number) >= min)
        return static_cast<long long>(number);
      Fail(path, "expected " + expected + ", got " + std::to_string(number));
    }
    // Negative numbers arrive here: -1 for code fails with "expected an integer from 0 to
    // 4294967295, got -1".
    if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      if (number >= min && number <= max) return number;
      Fail(path, "expected " + expected + ", got " + std::to_string(number));
    }
    Fail(path, "expected " + expected + ", got " + Describe(value));
  }

  // An object with only the given members.
  void RequireObject(const Json& value, const std::string& path, std::initializer_list<const char*> members) {
    RequireType(value, path, Json::value_t::object, "an object");
    for (const auto& [key, member] : value.items()) {
      bool known = false;
      std::string list;
      for (const char* name : members) {
        known = known || key == name;
        list += list.empty() ? "" : ", ";
        list += name;
      }
      if (!known) Fail(MemberPath(path, key), "unknown member; expected one of " + list);
    }
  }

  void RequireType(const Json& value, const std::string& path, Json::value_t type, const std::string& what) {
    // Compares the exact type tag. Signed and unsigned integers have different tags, so numbers go
    // through Integer instead.
    if (value.type() != type) Fail(path, "expected " + what + ", got " + Describe(value));
  }

  // The path in the message is that of the object, as the member has none. A member whose value is
  // null counts as present and is left to the type check. The reference lives only as long as the
  // document.
  const Json& Require(const Json& object, const std::string& path, const char* key, const std::string& what) {
    const Json* member = Find(object, key);
    if (member == nullptr) Fail(path, std::string("missing member \"") + key + "\" (" + what + ")");
    return *member;
  }

  // Null means absent; a member holding JSON null still gives a pointer.
  static const Json* Find(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  }

  [[noreturn]] void Fail(const std::string& path, const std::string& what) const {
    throw SessionError(PathError(sourceName_, path, what));
  }

  std::string_view sourceName_;
};

}  // namespace

// The spellings match those that ReadCall accepts, so a new operation needs a case here and a
// branch there. The views are of literals and stay valid.
std::string_view OperationName(Operation op) noexcept {
  switch (op) {
    case Operation::CreateKindAEvents: return "CreateKindAEvents";
    case Operation::CreateKindBEvents: return "CreateKindBEvents";
    case Operation::CreateKindCEvents: return "CreateKindCEvents";
    case Operation::CreateSelectionEvents: return "CreateSelectionEvents";
  }
  return "?";
}

namespace {

Json ParseDocument(std::string_view text, std::string_view sourceName) {
  DocumentBuilder builder(sourceName);
  builder.SetText(text);
  // False means a syntax error, told by parse_error. Duplicates and deep nesting do not come back
  // here: their SessionError passes straight through the reader.
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) throw SessionError(builder.Error());
  // The reader ended at the first zero byte, if any: a zero byte inside a
  // string or before the end of the document is an error of its own.
  if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos)
    throw SessionError(PositionOf(sourceName, text, zero) +
                       ": syntax error while parsing value - unexpected zero byte; expected end of input");
  return builder.TakeRoot();
}

}  // namespace

Session ParseSession(std::string_view text, std::string_view sourceName) {
  // The parsed document is a temporary that lasts until Read returns, which suffices because the
  // Session holds copies.
  return SessionReader(sourceName).Read(ParseDocument(text, sourceName));
}

Call ParseCall(std::string_view text, std::string_view sourceName) {
  // With an empty path, members are named from the call itself, as in objects[0].type.
  return SessionReader(sourceName).ReadCall(ParseDocument(text, sourceName), "");
}

// A path of "-" means standard input; a file of that name can be given as "./-".
Session ReadSession(const std::string& path) {
  const bool standardInput = path == "-";
  const std::string sourceName = standardInput ? "standard input" : path;
  const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SessionError("cannot read " + sourceName + ": " + std::strerror(errno));
  std::string text;
  char buffer[65536];
  for (;;) {
    // A read may return less than the buffer holds, as pipes often do, so only 0 ends the loop.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal interrupted the read before any data came; it is simply tried again.
      if (errno == EINTR) continue;
      // Saved first, since close may change errno before the message is made.
      const int error = errno;
      if (!standardInput) ::close(fd);
      throw SessionError("cannot read " + sourceName + ": " + std::strerror(error));
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Closed before parsing, so that a SessionError from there cannot leave the descriptor open.
  // Standard input was not opened here and stays open.
  if (!standardInput) ::close(fd);
  return ParseSession(text, sourceName);
}

}  // namespace VornelinkHost
