// The quick reader: simdjson's On-Demand API over the text, with every value
// visited once and checked as the checked reader checks it, and no document
// built. Tokens are taken as they stand in the text (raw_json_token) and
// checked here, so that a number keeps its digits and a string its escapes:
// simdjson validates the UTF-8, refuses control characters in strings and
// finds the structure; this file checks the rest of the grammar (numbers,
// literals, escapes) and the session's shape.
//
// Every check returns false at the first thing that is not what a valid
// session holds; nothing here says what or where, the checked reader does.

#include "SessionReaders.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>

namespace VornelinkHost::SessionReaders {

static_assert(kPadding >= simdjson::SIMDJSON_PADDING);

namespace {

namespace od = simdjson::ondemand;

// As deep as the checked reader lets a document nest (the root is level 1).
constexpr int kMaxDepth = 1000;

// Objects of more members than this find repeated keys through a hash set.
constexpr std::size_t kLinearKeys = 16;

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A scalar's token without the white space that raw_json_token keeps after
// it.
std::string_view Token(od::value& value) {
  std::string_view token = value.raw_json_token();
  while (!token.empty() && IsSpace(token.back())) token.remove_suffix(1);
  return token;
}

// A string's token, the string consumed. raw_json_token only peeks, and
// simdjson skips a value left unconsumed by its tokens alone: a string
// followed by ':' is then taken for a member's name, and "a": } for a
// member, so that text that is not JSON would read.
bool StringToken(od::value& value, std::string_view& token) {
  token = Token(value);
  od::raw_json_string consumed;
  return !value.get_raw_json_string().get(consumed);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadHex4(const char* p, const char* end, std::uint32_t& unit) {
  if (end - p < 4) return false;
  unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = HexDigit(p[i]);
    if (digit < 0) return false;
    unit = unit << 4 | static_cast<std::uint32_t>(digit);
  }
  return true;
}

// Writes the UTF-8 of code at out; returns the end.
char* WriteUtf8(std::uint32_t code, char* out) {
  if (code < 0x80) {
    *out++ = static_cast<char>(code);
  } else if (code < 0x800) {
    *out++ = static_cast<char>(0xC0 | code >> 6);
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out++ = static_cast<char>(0xE0 | code >> 12);
    *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | code >> 18);
    *out++ = static_cast<char>(0x80 | (code >> 12 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out++ = static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// Decodes a string token, its quotes included, to out, which has room for
// the token's size (no escape grows), or only checks it when out is null.
// Returns the end of what was written (out itself when null), or null for an
// escape JSON does not have or a surrogate without its other half. simdjson
// has refused control characters in strings, and a quote within the token
// ends it only escaped.
char* Decode(std::string_view token, char* out) {
  static char unused;
  char* const start = out != nullptr ? out : &unused;
  if (token.size() < 2 || token.front() != '"' || token.back() != '"') return nullptr;
  const char* p = token.data() + 1;
  const char* const end = token.data() + token.size() - 1;
  while (p < end) {
    const char* const run = p;
    const void* const escape = std::memchr(p, '\\', static_cast<std::size_t>(end - p));
    p = escape != nullptr ? static_cast<const char*>(escape) : end;
    if (out != nullptr) {
      std::memcpy(out, run, static_cast<std::size_t>(p - run));
      out += p - run;
    }
    if (p == end) break;
    if (++p == end) return nullptr;
    char decoded;
    switch (*p++) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u': {
        std::uint32_t code;
        if (!ReadHex4(p, end, code)) return nullptr;
        p += 4;
        if (code >= 0xDC00 && code <= 0xDFFF) return nullptr;
        if (code >= 0xD800 && code <= 0xDBFF) {
          std::uint32_t low;
          if (end - p < 6 || p[0] != '\\' || p[1] != 'u' || !ReadHex4(p + 2, end, low) || low < 0xDC00 ||
              low > 0xDFFF)
            return nullptr;
          p += 6;
          code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out != nullptr) out = WriteUtf8(code, out);
        continue;
      }
      default: return nullptr;
    }
    if (out != nullptr) *out++ = decoded;
  }
  return out != nullptr ? out : start;
}

bool IsValidString(std::string_view token) { return Decode(token, nullptr) != nullptr; }

// A number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
// integral says whether it has neither fraction nor exponent.
bool IsNumber(std::string_view token, bool& integral) {
  std::size_t i = 0;
  const std::size_t n = token.size();
  const auto digits = [&] {
    const std::size_t first = i;
    while (i < n && IsDigit(token[i])) ++i;
    return i > first;
  };
  if (i < n && token[i] == '-') ++i;
  if (i < n && token[i] == '0') {
    ++i;
  } else if (i == n || token[i] < '1' || token[i] > '9' || !digits()) {
    return false;
  }
  integral = true;
  if (i < n && token[i] == '.') {
    integral = false;
    ++i;
    if (!digits()) return false;
  }
  if (i < n && (token[i] == 'e' || token[i] == 'E')) {
    integral = false;
    ++i;
    if (i < n && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == n;
}

class QuickReader {
 public:
  bool Session(od::document& document, VornelinkHost::Session& out) {
    od::object root;
    if (document.get_object().get(root)) return false;
    bool schema = false, level = false, resolve = false, fail = false, calls = false;
    const bool read = Members(root, [&](std::string_view key, od::value& value) {
      if (key == "$schema" && !schema) {
        schema = true;
        if (!IsString(value)) return false;
      } else if (key == "checkingLevel" && !level) {
        level = true;
        long long number;
        if (!Integer(value, INT_MIN, INT_MAX, number)) return false;
        out.checkingLevel = static_cast<int>(number);
      } else if (key == "resolve" && !resolve) {
        resolve = true;
        if (!Resolution(value, out.resolve)) return false;
      } else if (key == "failServicePointAt" && !fail) {
        fail = true;
        long long number;
        if (!Integer(value, 1, INT_MAX, number)) return false;
        out.failServicePointAt = static_cast<std::size_t>(number);
      } else if (key == "calls" && !calls) {
        calls = true;
        if (!Calls(value, out.calls)) return false;
      } else {
        return false;
      }
      return true;
    });
    return read && calls && AtEnd(document);
  }

  bool Call(od::document& document, VornelinkHost::Call& out) {
    od::object object;
    return !document.get_object().get(object) && CallMembers(object, 1, out) && AtEnd(document);
  }

 private:
  static bool AtEnd(od::document& document) { return document.current_location().error() == simdjson::OUT_OF_BOUNDS; }

  // The member's name as its token stands (quotes included) and decoded;
  // decoded lives in storage when it has escapes.
  static bool Key(od::field& field, std::string_view& token, std::string_view& decoded, std::string& storage) {
    // simdjson has checked that the key is a string, closed in the text.
    const char* const begin = field.key().raw();
    const char* end = begin;
    bool escaped = false;
    while (*end != '"') {
      if (*end == '\\') {
        escaped = true;
        ++end;
      }
      ++end;
    }
    token = std::string_view(begin - 1, static_cast<std::size_t>(end - begin) + 2);
    if (!escaped) {
      decoded = std::string_view(begin, static_cast<std::size_t>(end - begin));
      return true;
    }
    storage.resize(token.size());
    const char* const written = Decode(token, storage.data());
    if (written == nullptr) return false;
    storage.resize(static_cast<std::size_t>(written - storage.data()));
    decoded = storage;
    return true;
  }

  bool Key(od::field& field, std::string_view& key) {
    std::string_view token;
    return Key(field, token, key, keyStorage_);
  }

  // Calls visit(key, value) for each member, key decoded, until it returns
  // false.
  template <class Visit>
  bool Members(od::object& object, const Visit& visit) {
    for (auto member : object) {
      od::field field;
      std::string_view key;
      if (std::move(member).get(field) || !Key(field, key) || !visit(key, field.value())) return false;
    }
    return true;
  }

  static bool IsString(od::value& value) {
    std::string_view token;
    return StringToken(value, token) && IsValidString(token);
  }

  // Whether a string token has no escapes: then it needs no decoding, and no
  // check but that it is a string.
  static bool IsPlainString(std::string_view token) {
    return token.size() >= 2 && token.front() == '"' && token.back() == '"' &&
           std::memchr(token.data() + 1, '\\', token.size() - 2) == nullptr;
  }

  // out gets the string exactly as large as it is.
  bool String(od::value& value, std::string& out) {
    std::string_view token;
    if (!StringToken(value, token)) return false;
    if (IsPlainString(token)) {
      out.assign(token.data() + 1, token.size() - 2);
      return true;
    }
    if (scratch_.size() < token.size()) scratch_.resize(std::max(token.size(), 2 * scratch_.size()));
    const char* const end = Decode(token, scratch_.data());
    if (end == nullptr) return false;
    out.assign(scratch_.data(), static_cast<std::size_t>(end - scratch_.data()));
    return true;
  }

  static bool Integer(od::value& value, long long min, long long max, long long& out) {
    const std::string_view token = Token(value);
    bool integral = false;
    if (!IsNumber(token, integral) || !integral) return false;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), out);
    return error == std::errc() && end == token.data() + token.size() && out >= min && out <= max;
  }

  bool Resolution(od::value& value, std::map<std::string, std::string>& out) {
    od::object object;
    if (value.get_object().get(object)) return false;
    return Members(object, [&](std::string_view uid, od::value& text) {
      std::string identifier;
      return String(text, identifier) && out.emplace(std::string(uid), std::move(identifier)).second;
    });
  }

  // A list of objects, each read by read(object, element) into an element
  // added to out.
  template <class Element, class Read>
  static bool Objects(od::value& value, std::vector<Element>& out, const Read& read) {
    od::array array;
    std::size_t count = 0;
    if (value.get_array().get(array) || array.count_elements().get(count)) return false;
    out.reserve(count);
    for (auto result : array) {
      od::value element;
      od::object object;
      if (result.get(element) || element.get_object().get(object)) return false;
      if (!read(object, out.emplace_back())) return false;
    }
    return true;
  }

  bool Calls(od::value& value, std::vector<VornelinkHost::Call>& out) {
    return Objects(value, out, [this](od::object& object, VornelinkHost::Call& call) {
      return CallMembers(object, 3, call);
    });
  }

  // level: the call object's nesting level.
  bool CallMembers(od::object& object, int level, VornelinkHost::Call& out) {
    std::string op;
    bool haveOp = false, code = false, objects = false, first = false, second = false;
    const bool read = Members(object, [&](std::string_view key, od::value& value) {
      if (key == "op" && !haveOp) {
        haveOp = true;
        if (!String(value, op)) return false;
      } else if (key == "code" && !code) {
        code = true;
        long long number;
        if (!Integer(value, 0, UINT32_MAX, number)) return false;
        out.code = static_cast<std::uint32_t>(number);
      } else if (key == "objects" && !objects && !first) {
        objects = true;
        if (!References(value, level + 1, out.objects)) return false;
      } else if (key == "first" && !first && !objects) {
        first = true;
        if (!References(value, level + 1, out.objects)) return false;
      } else if (key == "second" && !second) {
        second = true;
        if (!References(value, level + 1, out.second)) return false;
      } else {
        return false;
      }
      return true;
    });
    if (!read || !haveOp) return false;
    if (op == "CreateKindAEvents" || op == "CreateKindCEvents") {
      out.op = op == "CreateKindAEvents" ? Operation::CreateKindAEvents : Operation::CreateKindCEvents;
      return objects && !code && !second;
    }
    if (op == "CreateKindBEvents") {
      out.op = Operation::CreateKindBEvents;
      return objects && code && !second;
    }
    if (op == "CreateSelectionEvents") {
      out.op = Operation::CreateSelectionEvents;
      return first && second && !code;
    }
    return false;
  }

  // level: the list's nesting level.
  bool References(od::value& value, int level, ObjectRefList& out) {
    return Objects(value, out, [this, level](od::object& object, ObjectRef& reference) {
      return Reference(object, level + 1, reference);
    });
  }

  bool Reference(od::object& object, int level, ObjectRef& out) {
    bool type = false, payload = false;
    const bool read = Members(object, [&](std::string_view key, od::value& value) {
      if (key == "type" && !type) {
        type = true;
        if (!String(value, out.type)) return false;
      } else if (key == "payload" && !payload) {
        payload = true;
        od::json_type kind;
        if (value.type().get(kind)) return false;
        if (kind == od::json_type::string) {
          if (!String(value, out.payload)) return false;
        } else if (kind == od::json_type::object || kind == od::json_type::array) {
          payloadText_.clear();
          if (!Payload(value, level + 1, payloadText_)) return false;
          out.payload.assign(payloadText_);
        } else {
          return false;
        }
      } else {
        return false;
      }
      return true;
    });
    return read && type && payload;
  }

  // Appends value, minified, to out. level: the value's nesting level.
  bool Payload(od::value& value, int level, std::string& out) {
    od::json_type kind;
    if (value.type().get(kind)) return false;
    switch (kind) {
      case od::json_type::object: return PayloadObject(value, level, out);
      case od::json_type::array: {
        od::array array;
        if (level > kMaxDepth || value.get_array().get(array)) return false;
        out += '[';
        bool first = true;
        for (auto result : array) {
          od::value element;
          if (result.get(element)) return false;
          if (!first) out += ',';
          first = false;
          if (!Payload(element, level + 1, out)) return false;
        }
        out += ']';
        return true;
      }
      case od::json_type::string: {
        std::string_view token;
        if (!StringToken(value, token) || (!IsPlainString(token) && !IsValidString(token))) return false;
        out += token;
        return true;
      }
      case od::json_type::number: {
        const std::string_view token = Token(value);
        bool integral;
        if (!IsNumber(token, integral)) return false;
        out += token;
        return true;
      }
      case od::json_type::boolean:
      case od::json_type::null: {
        const std::string_view token = Token(value);
        if (token != "true" && token != "false" && token != "null") return false;
        out += token;
        return true;
      }
    }
    return false;
  }

  bool PayloadObject(od::value& value, int level, std::string& out) {
    od::object object;
    if (level > kMaxDepth || value.get_object().get(object)) return false;
    // The decoded keys of this object are keys_[firstKey...]; those with
    // escapes are kept in decodedKeys_ (a deque, so that they stay put).
    const std::size_t firstKey = keys_.size();
    const std::size_t firstDecoded = decodedKeys_.size();
    std::unique_ptr<std::unordered_set<std::string_view>> many;
    out += '{';
    bool first = true;
    for (auto member : object) {
      od::field field;
      if (std::move(member).get(field)) return false;
      std::string_view token, key;
      std::string storage;
      if (!Key(field, token, key, storage)) return false;
      if (key.data() == storage.data()) {
        decodedKeys_.push_back(std::move(storage));
        key = decodedKeys_.back();
      }
      if (many) {
        if (!many->insert(key).second) return false;
      } else {
        for (std::size_t i = firstKey; i < keys_.size(); ++i)
          if (keys_[i] == key) return false;
        if (keys_.size() - firstKey == kLinearKeys) {
          many = std::make_unique<std::unordered_set<std::string_view>>(keys_.begin() + firstKey, keys_.end());
          many->insert(key);
        }
      }
      keys_.push_back(key);
      if (!first) out += ',';
      first = false;
      out += token;
      out += ':';
      if (!Payload(field.value(), level + 1, out)) return false;
    }
    out += '}';
    keys_.resize(firstKey);
    decodedKeys_.resize(firstDecoded);
    return true;
  }

  std::string scratch_;  // room to decode a string into
  std::string keyStorage_;  // the last key read that had escapes, decoded
  std::string payloadText_;
  std::vector<std::string_view> keys_;
  std::deque<std::string> decodedKeys_;
};

// Runs read over text once simdjson has found its structure; false as
// described at the top.
template <class Read>
bool ReadQuickly(std::string_view text, Read read) {
  // The checked reader stops at a zero byte; it refuses the text.
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) return false;
  // The checked reader skips a byte order mark.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  od::parser parser;
  od::document document;
  const simdjson::error_code error = parser.iterate(text.data(), text.size(), text.size() + kPadding).get(document);
  if (error == simdjson::MEMALLOC) throw std::bad_alloc();
  if (error) return false;
  QuickReader reader;
  return read(reader, document);
}

}  // namespace

bool ReadSessionQuickly(std::string_view text, Session& out) {
  return ReadQuickly(text, [&out](QuickReader& reader, od::document& document) { return reader.Session(document, out); });
}

bool ReadCallQuickly(std::string_view text, Call& out) {
  return ReadQuickly(text, [&out](QuickReader& reader, od::document& document) { return reader.Call(document, out); });
}

}  // namespace VornelinkHost::SessionReaders
