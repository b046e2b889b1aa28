#include "Session.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "MemberPath.h"
#include "SessionReaders.h"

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
constexpr std::size_t kPathHead = 6;

std::string Quote(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Paths as MemberPath.h writes them.
std::string KeyPath(std::string path, std::string_view key) {
  AppendKeyStep(path, key);
  return path;
}

std::string ElementPath(std::string path, std::size_t index) {
  AppendIndexStep(path, index);
  return path;
}

std::string PathError(std::string_view sourceName, const std::string& path, const std::string& what) {
  return std::string(sourceName) + ": " + (path.empty() ? "top level" : path) + ": " + what;
}

// One step of a path: ".key" (no dot when first), ["key"] or [index].
std::string MemberStep(bool first, const std::string& key) {
  std::string step = first ? "" : ".";
  AppendKeyStep(step, key);
  return first ? step : step.substr(1);
}

std::string ElementStep(std::size_t index) { return ElementPath("", index); }

// For example calls[0].objects[0].payload[0]…(1000 levels).uid
std::string JoinSteps(const std::vector<std::string>& steps) {
  std::string path;
  if (steps.size() <= kPathLimit) {
    for (const std::string& step : steps) path += step;
    return path;
  }
  for (std::size_t i = 0; i < kPathHead; ++i) path += steps[i];
  path += "\u2026(" + std::to_string(steps.size()) + " levels)";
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

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// What the builder keeps beside the document: the digits of integers too
// large for 64 bits, which the document holds as doubles, by path, for
// values of the first kNotedLevels levels, where messages name them.
struct DocumentNotes {
  std::unordered_map<std::string, std::string> wholeNumbers;
};
constexpr std::size_t kNotedLevels = 8;

// The value of a member "payload" that is an object or a list stands in the
// document as binary data (which JSON text cannot make) holding its own
// text, minified, as written: a document would turn an integer beyond 64
// bits into a double, and -0 or 1.0 into other texts.
enum PayloadSubtype : std::uint8_t { kPayloadObject = 1, kPayloadList = 2 };

// Hands nlohmann's reader the text byte by byte and keeps, where the builder
// sees it, the address of the next byte to be read: the reader tells no
// positions while it reads. After a token the reader has read one byte past
// a number and none past anything else.
class TrackedIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedIterator(const char* at, const char** cursor) noexcept : at_(at), cursor_(cursor) {}
  reference operator*() const noexcept { return *at_; }
  TrackedIterator& operator++() noexcept {
    *cursor_ = ++at_;
    return *this;
  }
  TrackedIterator operator++(int) noexcept {
    TrackedIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const TrackedIterator& other) const noexcept { return at_ == other.at_; }
  bool operator!=(const TrackedIterator& other) const noexcept { return at_ != other.at_; }

 private:
  const char* at_;
  const char** cursor_;
};

bool IsNumberByte(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// The end of the number that nlohmann's lexer reads from offset i (at a
// '-' or a digit), or npos where the lexer reports an error in it.
std::size_t NumberEnd(std::string_view text, std::size_t i) {
  const auto digit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  if (text[i] == '-') ++i;
  if (!digit(i)) return std::string_view::npos;
  if (text[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < text.size() && text[i] == '.') {
    if (!digit(++i)) return std::string_view::npos;
    while (digit(i)) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!digit(i)) return std::string_view::npos;
    while (digit(i)) ++i;
  }
  return i;
}

// nlohmann's reader refuses a number beyond a double's range (1E400, or an
// integer of 400 digits) with an error of its own, where JSON sees none.
// The checked reader therefore reads a copy in which each such number is
// replaced by one of the same length that reads ("0e000"), so that positions
// stay and what follows is read too; text_ keeps what was written. The
// replacement ends in an exponent, which no byte but a digit continues, so
// that what followed the number cannot become part of it (6E400E4 as
// "0.000E4" would read). Returns nothing when no number needs it. Strings
// are told apart as the reader tells them, which holds up to the first
// error, where reading ends.
std::optional<std::string> WithoutOverflow(std::string_view text) {
  std::optional<std::string> copy;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      continue;
    }
    if (c != '-' && !(c >= '0' && c <= '9')) {
      ++i;
      continue;
    }
    const std::size_t end = NumberEnd(text, i);
    if (end == std::string_view::npos) {
      ++i;
      continue;
    }
    const std::string token(text.substr(i, end - i));
    if (std::isinf(std::strtod(token.c_str(), nullptr))) {
      if (!copy) copy.emplace(text);
      // At least five bytes ("1e309"), so "0e" and a digit fit after a sign.
      const std::size_t sign = c == '-' ? 1 : 0;
      assert(token.size() >= sign + 3);
      (*copy)[i + sign] = '0';
      (*copy)[i + sign + 1] = 'e';
      std::fill(copy->begin() + static_cast<std::ptrdiff_t>(i + sign + 2), copy->begin() + static_cast<std::ptrdiff_t>(end),
                '0');
    }
    i = end;
  }
  return copy;
}

// Builds the document while it is read, refusing duplicate members (an
// object could not be written back as given) and excessive nesting.
class DocumentBuilder final : public nlohmann::json_sax<Json> {
 public:
  // read is what the reader reads: text, or text with numbers replaced.
  DocumentBuilder(std::string_view sourceName, std::string_view text, std::string_view read, const char** cursor,
                  DocumentNotes& notes)
      : sourceName_(sourceName), text_(text), read_(read), cursor_(cursor), notes_(notes) {}

  Json TakeRoot() { return std::move(root_); }

  bool null() override { return Add(Json(nullptr)) != nullptr; }
  bool boolean(bool value) override { return Add(Json(value)) != nullptr; }
  bool number_integer(number_integer_t value) override { return Add(Json(value)) != nullptr; }
  bool number_unsigned(number_unsigned_t value) override { return Add(Json(value)) != nullptr; }
  bool number_float(number_float_t value, const string_t& token) override {
    if (frames_.size() <= kNotedLevels) NoteWholeNumber(token);
    return Add(Json(value)) != nullptr;
  }
  bool string(string_t& value) override { return Add(Json(std::move(value))) != nullptr; }
  bool binary(binary_t& value) override { return Add(Json::binary(std::move(value))) != nullptr; }

  bool start_object(std::size_t) override { return Open(Json::object(), true); }
  bool key(string_t& key) override {
    Frame& frame = frames_.back();
    if (!frame.keys.insert(key).second) {
      std::vector<std::string> path = CurrentPath();
      path.push_back(MemberStep(path.empty(), key));
      Fail(path,
           "duplicate member; expected each member once (a payload with repeated members can be given as a string)");
    }
    frame.key = std::move(key);
    return true;
  }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(Json::array(), false); }
  bool end_array() override { return Close(); }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& error) override {
    // position counts the bytes read, the offending one included.
    const std::size_t offset = position > 0 ? position - 1 : 0;
    std::string reason = Reason(error.what());
    // The reader stops at a zero byte as at the end of the input.
    constexpr std::string_view kEnd = "unexpected end of input";
    const std::size_t end = reason.find(kEnd);
    if (offset < text_.size() && text_[offset] == '\0' && end != std::string::npos)
      reason.replace(end, kEnd.size(), "unexpected zero byte");
    error_ = PositionOf(sourceName_, text_, offset) + ": " + reason;
    return false;
  }

  const std::string& Error() const noexcept { return error_; }

 private:
  struct Frame {
    Json* value;
    bool isObject;
    bool isPayload;                    // the value of a member "payload"
    std::size_t start;                 // offset of its bracket
    std::string key;                   // of the member being read
    std::unordered_set<std::string> keys;  // seen so far
  };

  std::size_t Offset() const noexcept { return static_cast<std::size_t>(*cursor_ - read_.data()); }

  // A number with neither fraction nor exponent is read as a double only
  // when it is too large for 64 bits.
  void NoteWholeNumber(const std::string& token) {
    const std::size_t end = Offset();
    const bool lookahead = end < read_.size() || !IsNumberByte(read_[end - 1]);
    const std::size_t start = end - token.size() - (lookahead ? 1 : 0);
    const std::string_view written = text_.substr(start, token.size());
    if (written.find_first_of(".eE") == std::string_view::npos)
      notes_.wholeNumbers[JoinSteps(NextPath())] = std::string(written);
  }

  Json* Add(Json value) {
    if (frames_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Frame& frame = frames_.back();
    if (frame.isObject) {
      auto& members = frame.value->get_ref<Json::object_t&>();
      return &members.emplace(frame.key, std::move(value)).first->second;
    }
    auto& elements = frame.value->get_ref<Json::array_t&>();
    elements.push_back(std::move(value));
    return &elements.back();
  }

  bool Open(Json container, bool isObject) {
    if (frames_.size() >= kMaxDepth)
      Fail(NextPath(), "nested deeper than " + std::to_string(kMaxDepth) + " levels; give a deep payload as a string");
    const bool isPayload = !frames_.empty() && frames_.back().isObject && frames_.back().key == "payload";
    Json* value = Add(std::move(container));
    frames_.push_back(Frame{value, isObject, isPayload, Offset() - 1, {}, {}});
    return true;
  }

  bool Close() {
    const Frame& frame = frames_.back();
    if (frame.isPayload) {
      const std::string text = SessionReaders::Minified(text_.substr(frame.start, Offset() - frame.start));
      *frame.value = Json::binary(Json::binary_t::container_type(text.begin(), text.end()),
                                  frame.isObject ? kPayloadObject : kPayloadList);
    }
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
    path.push_back(frame.isObject ? MemberStep(path.empty(), frame.key) : ElementStep(frame.value->size()));
    return path;
  }

  [[noreturn]] void Fail(const std::vector<std::string>& path, const std::string& what) const {
    throw SessionError(PathError(sourceName_, JoinSteps(path), what));
  }

  // The reader's message without its prefix ("[json.exception.parse_error.101]
  // parse error at line 1, column 2: "), its position and the text it last
  // read (which may hold the very bytes that are not UTF-8).
  static std::string Reason(std::string_view what) {
    if (const std::size_t kind = what.find("] "); what.substr(0, 1) == "[" && kind != std::string_view::npos)
      what.remove_prefix(kind + 2);
    if (what.substr(0, 11) == "parse error") {
      const std::size_t colon = what.find(": ");
      if (colon != std::string_view::npos) what.remove_prefix(colon + 2);
    }
    std::string reason(what);
    const std::size_t lastRead = reason.find("; last read: '");
    if (lastRead != std::string::npos) {
      const std::size_t expected = reason.find("'; expected ", lastRead);
      reason.erase(lastRead, expected == std::string::npos ? std::string::npos : expected + 1 - lastRead);
    }
    return reason;
  }

  std::string_view sourceName_;
  std::string_view text_;
  std::string_view read_;
  const char** cursor_;
  DocumentNotes& notes_;
  Json root_;
  std::vector<Frame> frames_;
  std::string error_;
};

const char* DescribeType(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "a list";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::null: return "null";
    case Json::value_t::number_float: return "a number with a fraction or exponent";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return "an integer";
    case Json::value_t::binary: return value.get_binary().subtype() == kPayloadObject ? "an object" : "a list";
    default: return "something else";
  }
}

// Checks the shape of a parsed document and copies it into a Session.
class SessionReader {
 public:
  SessionReader(std::string_view sourceName, const DocumentNotes& notes) : sourceName_(sourceName), notes_(notes) {}

  Session Read(const Json& root) {
    Session session;
    RequireObject(root, "", {"$schema", "checkingLevel", "resolve", "failServicePointAt", "calls"});
    // Names the document's JSON Schema, for editors; nothing here reads it.
    if (const Json* schema = Find(root, "$schema"))
      RequireType(*schema, KeyPath("", "$schema"), Json::value_t::string,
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
    RequireType(value, path, Json::value_t::object, "a call object");
    const Json& op = Require(value, path, "op", "the operation's name");
    const std::string opPath = KeyPath(path, "op");
    RequireType(op, opPath, Json::value_t::string, "the operation's name");
    const std::string& name = op.get_ref<const std::string&>();

    Call call;
    if (name == "CreateKindAEvents" || name == "CreateKindCEvents") {
      call.op = name == "CreateKindAEvents" ? Operation::CreateKindAEvents : Operation::CreateKindCEvents;
      RequireObject(value, path, {"op", "objects"});
      call.objects = References(Require(value, path, "objects", "a list of references"), KeyPath(path, "objects"));
    } else if (name == "CreateKindBEvents") {
      call.op = Operation::CreateKindBEvents;
      RequireObject(value, path, {"op", "code", "objects"});
      call.code = static_cast<std::uint32_t>(
          Integer(Require(value, path, "code", "an integer from 0 to 4294967295"), KeyPath(path, "code"), 0,
                  UINT32_MAX));
      call.objects = References(Require(value, path, "objects", "a list of references"), KeyPath(path, "objects"));
    } else if (name == "CreateSelectionEvents") {
      call.op = Operation::CreateSelectionEvents;
      RequireObject(value, path, {"op", "first", "second"});
      call.objects = References(Require(value, path, "first", "a list of references"), KeyPath(path, "first"));
      call.second = References(Require(value, path, "second", "a list of references"), KeyPath(path, "second"));
    } else {
      Fail(opPath,
           "expected one of \"CreateKindAEvents\", \"CreateKindBEvents\", \"CreateKindCEvents\", "
           "\"CreateSelectionEvents\", got " +
               Quote(name));
    }
    return call;
  }

  ObjectRefList References(const Json& value, const std::string& path) {
    RequireType(value, path, Json::value_t::array, "a list of references");
    ObjectRefList refs;
    refs.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string refPath = ElementPath(path, i);
      const Json& ref = value[i];
      RequireType(ref, refPath, Json::value_t::object, "a reference {\"type\": ..., \"payload\": ...}");
      RequireObject(ref, refPath, {"type", "payload"});
      const Json& type = Require(ref, refPath, "type", "the reference's type name");
      RequireType(type, KeyPath(refPath, "type"), Json::value_t::string, "the reference's type name");
      const Json& payload = Require(ref, refPath, "payload", "the payload");
      ObjectRef& out = refs.emplace_back();
      out.type = type.get<std::string>();
      const std::string payloadPath = KeyPath(refPath, "payload");
      if (payload.is_string()) {
        out.payload = payload.get<std::string>();
      } else if (payload.is_binary()) {
        const Json::binary_t& text = payload.get_binary();
        out.payload.assign(text.begin(), text.end());
      } else {
        Fail(payloadPath, "expected the payload as a string of JSON text, an object or a list, got " +
                              Describe(payload, payloadPath));
      }
    }
    return refs;
  }

 private:
  std::map<std::string, std::string> Resolution(const Json& value, const std::string& path) {
    RequireType(value, path, Json::value_t::object, "an object from UID to identifier text");
    std::map<std::string, std::string> table;
    for (const auto& [uid, identifier] : value.items()) {
      RequireType(identifier, KeyPath(path, uid), Json::value_t::string, "the identifier text");
      table.emplace(uid, identifier.get<std::string>());
    }
    return table;
  }

  // An integer too large for 64 bits is read as a double; the notes keep its
  // digits.
  const std::string* WholeNumber(const Json& value, const std::string& path) const {
    if (!value.is_number_float()) return nullptr;
    const auto digits = notes_.wholeNumbers.find(path);
    return digits == notes_.wholeNumbers.end() ? nullptr : &digits->second;
  }

  std::string Describe(const Json& value, const std::string& path) const {
    return WholeNumber(value, path) != nullptr ? "an integer" : DescribeType(value);
  }

  long long Integer(const Json& value, const std::string& path, long long min, long long max) {
    const std::string expected = "an integer from " + std::to_string(min) + " to " + std::to_string(max);
    if (const std::string* digits = WholeNumber(value, path)) {
      // Up to 40 digits as written, beyond that their number.
      const std::size_t count = digits->size() - (digits->front() == '-' ? 1 : 0);
      Fail(path, "expected " + expected + ", got " +
                     (count <= 40 ? *digits : "an integer of " + std::to_string(count) + " digits"));
    }
    if (value.is_number_unsigned()) {
      const auto number = value.get<std::uint64_t>();
      if (number <= static_cast<std::uint64_t>(max) && static_cast<long long>(number) >= min)
        return static_cast<long long>(number);
      Fail(path, "expected " + expected + ", got " + std::to_string(number));
    }
    if (value.is_number_integer()) {
      const auto number = value.get<std::int64_t>();
      if (number >= min && number <= max) return number;
      Fail(path, "expected " + expected + ", got " + std::to_string(number));
    }
    Fail(path, "expected " + expected + ", got " + Describe(value, path));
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
      if (!known) Fail(KeyPath(path, key), "unknown member; expected one of " + list);
    }
  }

  void RequireType(const Json& value, const std::string& path, Json::value_t type, const std::string& what) {
    if (value.type() != type) Fail(path, "expected " + what + ", got " + Describe(value, path));
  }

  const Json& Require(const Json& object, const std::string& path, const char* key, const std::string& what) {
    const Json* member = Find(object, key);
    if (member == nullptr) Fail(path, std::string("missing member \"") + key + "\" (" + what + ")");
    return *member;
  }

  static const Json* Find(const Json& object, const char* key) {
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
  }

  [[noreturn]] void Fail(const std::string& path, const std::string& what) const {
    throw SessionError(PathError(sourceName_, path, what));
  }

  std::string_view sourceName_;
  const DocumentNotes& notes_;
};

}  // namespace

bool SameReferences(const ObjectRefList& a, const ObjectRefList& b) noexcept {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const ObjectRef& x, const ObjectRef& y) {
    return x.type == y.type && x.payload == y.payload;
  });
}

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

// Parses text into a document, noting what the document loses.
Json ParseDocument(std::string_view text, std::string_view sourceName, DocumentNotes& notes) {
  const std::optional<std::string> patched = WithoutOverflow(text);
  const std::string_view read = patched ? std::string_view(*patched) : text;
  const char* cursor = read.data();
  DocumentBuilder builder(sourceName, text, read, &cursor, notes);
  if (!Json::sax_parse(TrackedIterator(read.data(), &cursor), TrackedIterator(read.data() + read.size(), &cursor),
                       &builder))
    throw SessionError(builder.Error());
  // The reader ended at the first zero byte, if any: a zero byte inside a
  // string or before the end of the document is an error of its own.
  if (const std::size_t zero = text.find('\0'); zero != std::string_view::npos)
    throw SessionError(PositionOf(sourceName, text, zero) +
                       ": syntax error while parsing value - unexpected zero byte; expected end of input");
  return builder.TakeRoot();
}

// Text followed by SessionReaders::kPadding zero bytes, for the quick
// reader.
class PaddedText {
 public:
  std::string_view View() const noexcept { return {data_.get(), size_}; }
  char* End() noexcept { return data_.get() + size_; }
  std::size_t Room() const noexcept { return capacity_ - size_; }
  void Commit(std::size_t n) noexcept { size_ += n; }

  // Room for capacity bytes of text in all.
  void Reserve(std::size_t capacity) {
    if (capacity <= capacity_ && data_) return;
    std::unique_ptr<char[]> data(new char[capacity + SessionReaders::kPadding]);
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  void Finish() {
    Reserve(size_);
    std::memset(End(), 0, SessionReaders::kPadding);
  }

 private:
  std::unique_ptr<char[]> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

PaddedText Padded(std::string_view text) {
  PaddedText padded;
  padded.Reserve(text.size());
  if (!text.empty()) std::memcpy(padded.End(), text.data(), text.size());
  padded.Commit(text.size());
  padded.Finish();
  return padded;
}

}  // namespace

namespace SessionReaders {

Session ReadSessionChecked(std::string_view text, std::string_view sourceName) {
  DocumentNotes notes;
  const Json root = ParseDocument(text, sourceName, notes);
  return SessionReader(sourceName, notes).Read(root);
}

Call ReadCallChecked(std::string_view text, std::string_view sourceName) {
  DocumentNotes notes;
  const Json root = ParseDocument(text, sourceName, notes);
  return SessionReader(sourceName, notes).ReadCall(root, "");
}

std::string Minified(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  bool inString = false;
  for (std::size_t i = 0; i < json.size(); ++i) {
    const char c = json[i];
    if (inString) {
      out += c;
      if (c == '\\' && i + 1 < json.size()) {
        out += json[++i];
      } else if (c == '"') {
        inString = false;
      }
    } else if (c == '"') {
      inString = true;
      out += c;
    } else if (!IsSpace(c)) {
      out += c;
    }
  }
  return out;
}

}  // namespace SessionReaders

Session ParseSession(std::string_view text, std::string_view sourceName) {
  {
    const PaddedText padded = Padded(text);
    Session session;
    if (SessionReaders::ReadSessionQuickly(padded.View(), session)) return session;
  }
  return SessionReaders::ReadSessionChecked(text, sourceName);
}

Session ParseSessionInPlace(std::string_view text, std::string_view sourceName) {
  {
    Session session;
    if (SessionReaders::ReadSessionQuickly(text, session)) return session;
  }
  return SessionReaders::ReadSessionChecked(text, sourceName);
}

Call ParseCall(std::string_view text, std::string_view sourceName) {
  {
    const PaddedText padded = Padded(text);
    Call call;
    if (SessionReaders::ReadCallQuickly(padded.View(), call)) return call;
  }
  return SessionReaders::ReadCallChecked(text, sourceName);
}

namespace {

// A regular file mapped read-only where it lies in the page cache, with no
// copy, followed by at least kPadding zero bytes: the mapping is made over
// the start of an anonymous one of the file's size and the padding, whose
// pages past the file's last one read as zeros, as does the rest of that
// page. Unmapped as a whole when it goes.
class MappedText {
 public:
  MappedText() = default;
  MappedText(const MappedText&) = delete;
  MappedText& operator=(const MappedText&) = delete;
  ~MappedText() {
    if (base_ != nullptr) ::munmap(base_, length_);
  }

  // Maps size bytes of fd; false (and nothing mapped) where the system
  // declines, for the caller to read the file instead.
  bool Map(int fd, std::size_t size) noexcept {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (size > SIZE_MAX - SessionReaders::kPadding - page) return false;
    const std::size_t length = (size + SessionReaders::kPadding + page - 1) / page * page;
    void* base = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) return false;
    // Read once from start to end: have the pages mapped in one go.
    if (::mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED | MAP_POPULATE, fd, 0) == MAP_FAILED) {
      ::munmap(base, length);
      return false;
    }
    base_ = base;
    length_ = length;
    size_ = size;
    return true;
  }

  std::string_view View() const noexcept { return {static_cast<const char*>(base_), size_}; }

 private:
  void* base_ = nullptr;
  std::size_t length_ = 0;
  std::size_t size_ = 0;
};

}  // namespace

Session ReadSession(const std::string& path) {
  const bool standardInput = path == "-";
  const std::string sourceName = standardInput ? "standard input" : path;
  const int fd = standardInput ? STDIN_FILENO : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw SessionError("cannot read " + sourceName + ": " + std::strerror(errno));
  // Memory that does not suffice is told as a session that cannot be read:
  // a file's buffer is taken whole before anything is read, the reader's
  // index before anything is read into a session.
  const auto tooLarge = [&sourceName](std::size_t bytes, bool whole) {
    return SessionError(sourceName + ": not enough memory to read the session (" + std::to_string(bytes) +
                        (whole ? " bytes)" : " bytes read, and more to come)"));
  };
  struct stat info {};
  const bool sized = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size > 0;
  if (sized && !standardInput) {
    // The session is read where the file lies; it is parsed before the
    // mapping goes, and what the session keeps is copied out of it.
    MappedText mapped;
    const bool isMapped = mapped.Map(fd, static_cast<std::size_t>(info.st_size));
    if (isMapped) {
      ::close(fd);
      try {
        return ParseSessionInPlace(mapped.View(), sourceName);
      } catch (const std::bad_alloc&) {
        throw tooLarge(mapped.View().size(), true);
      }
    }
  }
  PaddedText text;
  try {
    // A file is read into a buffer of its size (one more byte for the read
    // that finds its end), anything else in growing steps.
    try {
      text.Reserve(sized ? static_cast<std::size_t>(info.st_size) + 1 : std::size_t{1} << 16);
    } catch (const std::bad_alloc&) {
      throw tooLarge(static_cast<std::size_t>(info.st_size), true);
    }
    for (;;) {
      if (text.Room() == 0) {
        try {
          text.Reserve(2 * (text.View().size() + text.Room()));
        } catch (const std::bad_alloc&) {
          throw tooLarge(text.View().size(), false);
        }
      }
      const ssize_t n = ::read(fd, text.End(), text.Room());
      if (n == 0) break;
      if (n < 0) {
        const int error = errno;
        if (error == EINTR) continue;
        throw SessionError("cannot read " + sourceName + ": " + std::strerror(error));
      }
      text.Commit(static_cast<std::size_t>(n));
      // A zero byte refuses the session wherever it stands, and what comes
      // before it says how: a stream of them (/dev/zero) is not read on.
      if (std::memchr(text.End() - n, '\0', static_cast<std::size_t>(n)) != nullptr) break;
    }
  } catch (...) {
    if (!standardInput) ::close(fd);
    throw;
  }
  if (!standardInput) ::close(fd);
  try {
    text.Finish();
    return ParseSessionInPlace(text.View(), sourceName);
  } catch (const std::bad_alloc&) {
    throw tooLarge(text.View().size(), true);
  }
}

}  // namespace VornelinkHost
