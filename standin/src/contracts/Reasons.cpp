#include "Reasons.h"

// The second reading is RapidJSON's SAX reader, iterative (no recursion
// however deep the text), validating UTF-8 and handing numbers over as their
// text. It reports syntax errors at their byte; for the rest the handler
// keeps the offset where the last token ended, and a value starts at the
// first byte after it that is neither white space nor a separator.
//
// The first reading (simdjson) validates the whole text before it looks at
// a member, so a fault of the text as a whole wins over a member of the
// wrong type, whichever comes first. Where the two readers differ on what
// is JSON, simdjson's verdict is taken: numbers are judged by simdjson, an
// escaped lone low surrogate and the nesting limit are checked here.

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <simdjson.h>

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Payloads/Members.h"

namespace Standin::Internal {

namespace {

// What a contract expects of a value.
enum class Expect { String, List, Object };

struct Member;

struct Shape {
  Expect expect;
  const Shape* element = nullptr;  // List: every element's
  const Member* members = nullptr;  // Object: the members read; others are ignored
  std::size_t memberCount = 0;
};

struct Member {
  std::string_view name;
  const Shape* shape;
};

constexpr Shape kString{Expect::String};
constexpr Shape kStrings{Expect::List, &kString};

// The shape of each contract, from the payloads' description.
namespace Contracts = Vornelink::Payloads::Contracts;
using Vornelink::Payloads::Kind;

template <class Contract>
struct Shapes;

template <Kind K, class Of>
constexpr const Shape* ShapeFor() noexcept {
  if constexpr (K == Kind::String) return &kString;
  else if constexpr (K == Kind::Strings) return &kStrings;
  else if constexpr (K == Kind::Object) return &Shapes<Of>::object;
  else return &Shapes<Of>::list;
}

#define VORNELINK_REASONS_MEMBER(C, m, K, Of, R) Member{#m, ShapeFor<Kind::K, Contracts::Of>()},
#define VORNELINK_REASONS_SHAPES(C)                                                             \
  template <>                                                                                   \
  struct Shapes<Contracts::C> {                                                                 \
    static constexpr Member members[] = {VORNELINK_PAYLOAD_MEMBERS_##C(VORNELINK_REASONS_MEMBER)}; \
    static constexpr Shape object{Expect::Object, nullptr, members, std::size(members)};        \
    static constexpr Shape list{Expect::List, &object};                                         \
  };
VORNELINK_PAYLOAD_CONTRACTS(VORNELINK_REASONS_SHAPES)
#undef VORNELINK_REASONS_SHAPES
#undef VORNELINK_REASONS_MEMBER

const Shape& ShapeOf(ContractKind kind) noexcept {
  switch (kind) {
#define VORNELINK_REASONS_CASE(C) \
  case ContractKind::C: return Shapes<Contracts::C>::object;
    VORNELINK_PAYLOAD_CONTRACTS(VORNELINK_REASONS_CASE)
#undef VORNELINK_REASONS_CASE
  }
  return Shapes<Contracts::ObjRef>::object;
}

const Shape* MemberShape(const Shape& object, std::string_view key) noexcept {
  for (std::size_t i = 0; i < object.memberCount; ++i)
    if (object.members[i].name == key) return object.members[i].shape;
  return nullptr;
}

// What a value is.
enum class Found { Null, False, True, Number, String, List, Object };

const char* Describe(Found found) noexcept {
  switch (found) {
    case Found::Null: return "null";
    case Found::False: return "false";
    case Found::True: return "true";
    case Found::Number: return "a number";
    case Found::String: return "a string";
    case Found::List: return "a list";
    case Found::Object: return "an object";
  }
  return "a value";
}

const char* Describe(Expect expect) noexcept {
  switch (expect) {
    case Expect::String: return "a string";
    case Expect::List: return "a list";
    case Expect::Object: return "an object";
  }
  return "a value";
}

bool Matches(Expect expect, Found found) noexcept {
  switch (expect) {
    case Expect::String: return found == Found::String;
    case Expect::List: return found == Found::List;
    case Expect::Object: return found == Found::Object;
  }
  return false;
}

bool IsSpace(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// An escaped lone low surrogate decodes to the three bytes ED B0..BF xx,
// which valid UTF-8 never holds (a lone high one RapidJSON refuses itself).
bool HoldsSurrogate(std::string_view decoded) noexcept {
  for (std::size_t i = 0; i + 1 < decoded.size(); ++i)
    if (static_cast<unsigned char>(decoded[i]) == 0xED && static_cast<unsigned char>(decoded[i + 1]) >= 0xA0)
      return true;
  return false;
}

// Where the escape of a lone low surrogate is in the string token that
// starts at start; RapidJSON has read the token, so its escapes are whole.
std::size_t LoneSurrogateAt(std::string_view text, std::size_t start) noexcept {
  bool afterHigh = false;
  for (std::size_t at = start + 1; at + 5 < text.size() && text[at] != '"'; ++at) {
    if (text[at] != '\\') {
      afterHigh = false;
      continue;
    }
    if (text[at + 1] != 'u') {
      afterHigh = false;
      ++at;
      continue;
    }
    unsigned code = 0;
    std::from_chars(text.data() + at + 2, text.data() + at + 6, code, 16);
    if (code >= 0xDC00 && code <= 0xDFFF && !afterHigh) return at;
    afterHigh = code >= 0xD800 && code <= 0xDBFF;
    at += 5;
  }
  return start;
}

bool LooksIntegral(std::string_view number) noexcept { return number.find_first_of(".eE") == std::string_view::npos; }

bool IsNumberByte(char c) noexcept {
  return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// Whether simdjson reads the number token as a number.
bool ReadsAsNumber(std::string_view token) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(token);
  // Its allocation does not throw; a number token is never empty.
  if (padded.size() != token.size()) throw std::bad_alloc();
  simdjson::dom::element element;
  const simdjson::error_code error = parser.parse(padded).get(element);
  if (error == simdjson::MEMALLOC) throw std::bad_alloc();
  return error == simdjson::SUCCESS;
}

struct Fault {
  bool found = false;
  std::string path;
  std::string what;
  std::size_t at = 0;
};

class ReasonFinder {
 public:
  ReasonFinder(const Shape& root, std::string_view text, const rapidjson::MemoryStream& stream)
      : root_(root), text_(text), stream_(stream) {}

  // RapidJSON's handler. Returning false stops the reading at a fault of
  // the text as a whole.
  bool Null() { return Scalar(Found::Null); }
  bool Bool(bool value) { return Scalar(value ? Found::True : Found::False); }
  // Numbers come as RawNumber; these are not called.
  bool Int(int) { return Scalar(Found::Number); }
  bool Uint(unsigned) { return Scalar(Found::Number); }
  bool Int64(std::int64_t) { return Scalar(Found::Number); }
  bool Uint64(std::uint64_t) { return Scalar(Found::Number); }
  bool Double(double) { return Scalar(Found::Number); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view number(text, length);
    lastNumberEnd_ = stream_.Tell();
    if (!ReadsAsNumber(number))
      return Stop(ValuePath(), LooksIntegral(number) ? "an integer beyond 64 bits" : "a number beyond the range of a double",
                  ValueStart());
    return Scalar(Found::Number);
  }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    if (HoldsSurrogate(std::string_view(text, length)))
      return Stop(ValuePath(), "a \\u escape of a lone surrogate", LoneSurrogateAt(text_, ValueStart()));
    return Scalar(Found::String);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool) {
    const std::string_view key(text, length);
    if (HoldsSurrogate(key))
      return Stop(ContainerPath(), "a \\u escape of a lone surrogate", LoneSurrogateAt(text_, ValueStart()));
    Frame& frame = frames_.back();
    frame.key.assign(key);
    frame.awaiting = true;
    lastEnd_ = stream_.Tell();
    return true;
  }
  bool StartObject() { return Open(Found::Object); }
  bool EndObject(rapidjson::SizeType) { return Close(); }
  bool StartArray() { return Open(Found::List); }
  bool EndArray(rapidjson::SizeType) { return Close(); }

  // After the reading: the fault that stopped it, if any.
  const Fault& Stopped() const noexcept { return stopped_; }
  // The first member of the wrong type, if any.
  const Fault& Mistyped() const noexcept { return mistyped_; }

  // The fault of a syntax error at offset.
  Fault SyntaxFault(rapidjson::ParseErrorCode code, std::size_t offset) const {
    // Numbers and surrogates are JSON that the contracts library does not
    // take; the rest is not JSON at all.
    const bool json = code == rapidjson::kParseErrorNumberTooBig || code == rapidjson::kParseErrorStringUnicodeSurrogateInvalid;
    Fault fault{true, ErrorPath(offset), json ? "" : "not JSON: ", offset};
    const bool inText = offset < text_.size();
    const auto byte = inText ? static_cast<unsigned char>(text_[offset]) : 0;
    const bool inString = code == rapidjson::kParseErrorStringEscapeInvalid ||
                          code == rapidjson::kParseErrorStringMissQuotationMark ||
                          code == rapidjson::kParseErrorStringInvalidEncoding;
    if (inText && byte == 0) {
      // RapidJSON takes a zero byte for the end of the text.
      fault.what += "a zero byte";
    } else if (inText && inString && byte < 0x20) {
      fault.what += "a control character in a string, which must be escaped";
    } else if ((code == rapidjson::kParseErrorObjectMissCommaOrCurlyBracket ||
                code == rapidjson::kParseErrorArrayMissCommaOrSquareBracket) &&
               offset == lastNumberEnd_ && byte >= '0' && byte <= '9') {
      // RapidJSON reads 01 as 0 followed by a stray 1.
      fault.path = CompletedPath();
      fault.what += "a number with a leading zero";
      fault.at = lastEnd_ - 1;
      while (fault.at > 0 && (text_[fault.at - 1] == '0' || text_[fault.at - 1] == '-')) --fault.at;
    } else if (!inText && code != rapidjson::kParseErrorDocumentEmpty) {
      fault.what += code == rapidjson::kParseErrorStringMissQuotationMark ? "the text ends inside a string"
                    : frames_.empty()                                     ? "the text ends inside a value"
                    : frames_.back().isObject                             ? "the text ends inside an object"
                                                                          : "the text ends inside a list";
    } else {
      fault.what += DescribeSyntax(code);
    }
    return fault;
  }

  // Where a reading that succeeded stopped short of the end: at a zero byte.
  Fault ZeroByteFault(std::size_t offset) const { return Fault{true, {}, "not JSON: a zero byte", offset}; }

 private:
  struct Frame {
    const Shape* shape;  // null: not checked (an unknown member, or of the wrong type)
    bool isObject;
    std::string key;        // objects: the member being read
    bool awaiting = false;  // objects: its key read, its value not yet
    std::size_t count = 0;  // lists: elements read
  };

  static const char* DescribeSyntax(rapidjson::ParseErrorCode code) noexcept {
    switch (code) {
      case rapidjson::kParseErrorDocumentEmpty: return "the text is empty";
      case rapidjson::kParseErrorDocumentRootNotSingular: return "more text after the value";
      case rapidjson::kParseErrorValueInvalid: return "not a JSON value";
      case rapidjson::kParseErrorObjectMissName: return "expected a member name in double quotes";
      case rapidjson::kParseErrorObjectMissColon: return "expected ':' after a member name";
      case rapidjson::kParseErrorObjectMissCommaOrCurlyBracket: return "expected ',' or '}' after a member";
      case rapidjson::kParseErrorArrayMissCommaOrSquareBracket: return "expected ',' or ']' after an element";
      case rapidjson::kParseErrorStringUnicodeEscapeInvalidHex: return "a \\u escape without four hex digits";
      case rapidjson::kParseErrorStringUnicodeSurrogateInvalid: return "a \\u escape of a lone surrogate";
      case rapidjson::kParseErrorStringEscapeInvalid: return "an unknown escape in a string";
      case rapidjson::kParseErrorStringMissQuotationMark: return "a string without its closing quote";
      case rapidjson::kParseErrorStringInvalidEncoding: return "invalid UTF-8";
      case rapidjson::kParseErrorNumberTooBig: return "a number beyond the range of a double";
      case rapidjson::kParseErrorNumberMissFraction: return "a number without digits after its point";
      case rapidjson::kParseErrorNumberMissExponent: return "a number without digits in its exponent";
      default: return "not a JSON text";
    }
  }

  // The shape the next value should have, or null when it is not checked.
  const Shape* Expected() const noexcept {
    if (frames_.empty()) return &root_;
    const Frame& frame = frames_.back();
    if (frame.shape == nullptr) return nullptr;
    if (frame.isObject) return MemberShape(*frame.shape, frame.key);
    return frame.shape->element;
  }

  std::size_t ValueStart() const noexcept {
    std::size_t at = lastEnd_;
    while (at < text_.size() && (IsSpace(text_[at]) || text_[at] == ',' || text_[at] == ':')) ++at;
    return at;
  }

  // The path of the container being read, then with the member or element
  // being read.
  // A deep path keeps its first and last steps: [0][0][0][0]…(1017 levels)[0][0].
  std::string PathOf(std::size_t frames, bool withCurrent) const {
    const std::size_t steps = withCurrent ? frames : frames - (frames > 0 ? 1 : 0);
    constexpr std::size_t kHead = 4, kTail = 2;
    std::string path;
    for (std::size_t i = 0; i < steps; ++i) {
      if (steps > kHead + kTail + 2 && i == kHead) {
        path += "\u2026(" + std::to_string(steps - kHead - kTail) + " levels)";
        i = steps - kTail - 1;
        continue;
      }
      const Frame& frame = frames_[i];
      if (frame.isObject)
        AppendPathKey(path, frame.key);
      else
        path += '[' + std::to_string(frame.count) + ']';
    }
    return path;
  }
  std::string ContainerPath() const { return PathOf(frames_.size(), false); }
  // Of the value just read.
  std::string CompletedPath() const {
    if (frames_.empty() || frames_.back().isObject) return PathOf(frames_.size(), true);
    std::string path = ContainerPath();
    return path + '[' + std::to_string(frames_.back().count - 1) + ']';
  }
  std::string ValuePath() const { return PathOf(frames_.size(), true); }

  // Of a syntax error: with the member or element when the error lies
  // inside it.
  std::string ErrorPath(std::size_t offset) const {
    if (frames_.empty()) return {};
    const Frame& frame = frames_.back();
    bool inside = frame.awaiting;
    if (!frame.isObject) {
      bool separated = frame.count == 0, started = false;
      for (std::size_t at = lastEnd_; at < text_.size() && at <= offset; ++at) {
        if (text_[at] == ',') separated = true;
        else if (!IsSpace(text_[at])) started = true;
        if (started) break;
      }
      inside = separated && started;
    }
    return PathOf(frames_.size(), inside);
  }

  void Check(Found found) {
    const Shape* expected = Expected();
    if (expected == nullptr || Matches(expected->expect, found) || mistyped_.found) return;
    mistyped_ = Fault{true, ValuePath(),
                      std::string("expected ") + Describe(expected->expect) + ", got " + Describe(found), ValueStart()};
  }

  void Completed() {
    if (!frames_.empty()) {
      Frame& frame = frames_.back();
      if (frame.isObject)
        frame.awaiting = false;
      else
        ++frame.count;
    }
    lastEnd_ = stream_.Tell();
  }

  bool Scalar(Found found) {
    Check(found);
    Completed();
    return true;
  }

  bool Open(Found found) {
    if (frames_.size() >= simdjson::DEFAULT_MAX_DEPTH)
      return Stop(ValuePath(), "nested deeper than " + std::to_string(simdjson::DEFAULT_MAX_DEPTH) + " levels",
                  ValueStart());
    Check(found);
    const Shape* expected = Expected();
    const Shape* shape = expected != nullptr && Matches(expected->expect, found) ? expected : nullptr;
    // The bracket is the value's first byte, whether or not the reader has
    // taken it yet (the iterative reader calls before it takes).
    const std::size_t bracket = ValueStart();
    frames_.push_back(Frame{shape, found == Found::Object, {}, false, 0});
    lastEnd_ = bracket + 1;
    return true;
  }

  bool Close() {
    const std::size_t bracket = ValueStart();
    frames_.pop_back();
    Completed();
    lastEnd_ = bracket + 1;
    return true;
  }

  bool Stop(std::string path, std::string what, std::size_t at) {
    stopped_ = Fault{true, std::move(path), std::move(what), at};
    return false;
  }

  const Shape& root_;
  std::string_view text_;
  const rapidjson::MemoryStream& stream_;
  std::vector<Frame> frames_;
  std::size_t lastEnd_ = 0;
  std::size_t lastNumberEnd_ = static_cast<std::size_t>(-1);
  Fault stopped_;
  Fault mistyped_;
};

constexpr unsigned kReadFlags =
    rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag | rapidjson::kParseNumbersAsStringsFlag;

// The fault RapidJSON finds in text, or none. False when it refused a
// number that simdjson reads, whose offset is then in falseNumber.
bool FindFault(const Shape& shape, std::string_view text, Fault& fault, std::size_t& falseNumber) {
  rapidjson::MemoryStream stream(text.data(), text.size());
  ReasonFinder finder(shape, text, stream);
  rapidjson::Reader reader;
  const rapidjson::ParseResult result = reader.Parse<kReadFlags>(stream, finder);
  if (result.Code() == rapidjson::kParseErrorTermination) {
    fault = finder.Stopped();
  } else if (result.IsError()) {
    if (result.Code() == rapidjson::kParseErrorNumberTooBig) {
      // RapidJSON refuses some exponents that simdjson takes (0e99999).
      std::size_t end = result.Offset();
      while (end < text.size() && IsNumberByte(text[end])) ++end;
      if (ReadsAsNumber(text.substr(result.Offset(), end - result.Offset()))) {
        falseNumber = result.Offset();
        return false;
      }
    }
    fault = finder.SyntaxFault(result.Code(), result.Offset());
  } else if (stream.Tell() < text.size()) {
    fault = finder.ZeroByteFault(stream.Tell());
  } else {
    fault = finder.Mistyped();
  }
  return true;
}

}  // namespace

std::string ExplainRefusal(ContractKind kind, std::string_view text) {
  Fault fault;
  std::size_t falseNumber = 0;
  if (!FindFault(ShapeOf(kind), text, fault, falseNumber)) {
    // Read again with each such number as a plain 0 of the same length, so
    // that offsets hold.
    std::string patched(text);
    do {
      std::size_t end = falseNumber;
      patched[end++] = '0';
      while (end < patched.size() && IsNumberByte(patched[end])) patched[end++] = ' ';
    } while (!FindFault(ShapeOf(kind), patched, fault, falseNumber));
  }
  if (!fault.found) return "refused by the contracts library for no reason found here";
  std::string reason = fault.path.empty() ? std::string() : fault.path + ": ";
  reason += fault.what;
  reason += ", at byte " + std::to_string(fault.at);
  return reason;
}

}  // namespace Standin::Internal
