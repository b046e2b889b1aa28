/*
 * Turns the text of serve's options into typed values and reads the resolution table.
 * SetServeOption takes one option at a time and checks its value in full before storing it, so a
 * refused value leaves the options as they were. For a file option it stores just the path.
 * ReadServeSettings later opens the resolution file, checks its JSON and copies the table into a
 * Session. A bad option value is reported as ServeOptionError, a bad file as SessionError with the
 * path in front.
 */
#include "ServeOptions.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include <nlohmann/json.hpp>

namespace VornelinkHost {

namespace {

// The end pointer must reach the end of the value, so "80x" is refused rather than read as 80. An
// unsigned from_chars takes no sign or leading space, and a number too large for 64 bits comes
// back as an error instead of wrapping.
std::uint64_t Count(std::string_view name, std::string_view value, std::uint64_t min, std::uint64_t max) {
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
  if (value.empty() || error != std::errc() || end != value.data() + value.size() || number < min || number > max)
    throw ServeOptionError("--" + std::string(name) + " takes a whole number from " + std::to_string(min) + " to " +
                           std::to_string(max) + ", got '" + std::string(value) + "'");
  return number;
}

// The port of an origin's "host[:port]", if it has one, is a number a
// browser could send: up to 65535. An IPv6 host is in brackets.
bool ValidPort(std::string_view authority) {
  // The authority must not be empty, since front() is read at once; Origin tests the length before
  // calling.
  std::size_t colon = std::string_view::npos;
  if (authority.front() == '[') {
    const std::size_t bracket = authority.find(']');
    if (bracket == std::string_view::npos) return false;
    if (bracket + 1 == authority.size()) return true;
    if (authority[bracket + 1] != ':') return false;
    // In "[::1]:3000" the bracket is at 4 and the colon at 5, which leaves "3000" as the port. The
    // colons inside the brackets are never taken for the port's.
    colon = bracket + 1;
  } else {
    colon = authority.rfind(':');
    if (colon == std::string_view::npos) return true;
  }
  const std::string_view port = authority.substr(colon + 1);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), number);
  // The limit of five characters also refuses zero padding: "000080" fails although its number is
  // 80. A colon with nothing after it fails as well.
  return !port.empty() && port.size() <= 5 && error == std::errc() && end == port.data() + port.size() &&
         number <= 65535;
}

// "scheme://host[:port]" as a browser sends it in Origin; "null" (sandboxed
// frames, files) is refused, since any page can make one.
std::string Origin(std::string_view value) {
  std::string origin(value);
  for (char& c : origin)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const std::size_t scheme = origin.find("://");
  const bool valid = (origin.rfind("http://", 0) == 0 || origin.rfind("https://", 0) == 0) &&
                     scheme + 3 < origin.size() &&
                     origin.find_first_of("/?#@ \t\\", scheme + 3) == std::string::npos &&
                     ValidPort(std::string_view(origin).substr(scheme + 3));
  if (!valid)
    throw ServeOptionError("--allow-origin takes an origin such as http://localhost:3000 (scheme, host and port, "
                           "no path), got '" + std::string(value) + "'");
  return origin;
}

// The resolution table of --resolve.

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw SessionError("cannot read " + path + ": " + std::strerror(errno));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw SessionError("cannot read " + path + ": " + std::strerror(errno));
  return text;
}

const char* Describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::object: return "an object";
    case nlohmann::json::value_t::array: return "a list";
    case nlohmann::json::value_t::string: return "a string";
    case nlohmann::json::value_t::boolean: return "a boolean";
    case nlohmann::json::value_t::null: return "null";
    default: return "a number";
  }
}

// By default dump throws on bytes that are not valid UTF-8. With the replace handler it writes a
// substitute character, so that building an error message cannot itself fail this way.
std::string Quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::map<std::string, std::string> ReadResolution(const std::string& path) {
  const std::string text = ReadFile(path);
  using Json = nlohmann::json;
  // The parsed object holds one value per key, so a repeated UID could not be seen afterwards; it
  // has to be caught while the keys are being read.
  std::set<std::string> seen;
  // Refuses repeated UIDs and anything nested below a member while reading.
  const Json::parser_callback_t check = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
      throw SessionError(path + ": " + Quoted(parsed.get<std::string>()) + ": duplicate UID; expected each once");
    // Depth counts the containers already open. In {"a": {}} the inner object starts at depth 1
    // and is left to the string check below, which can name the UID; in {"a": [[]]} the second
    // list starts at depth 2 and stops the parse here.
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) && depth > 1)
      throw SessionError(path + ": expected an object from UID to identifier text, with texts as strings");
    return true;
  };
  Json table;
  try {
    table = Json::parse(text, check);
  } catch (const Json::parse_error& error) {
    const std::size_t end = std::min<std::size_t>(error.byte > 0 ? error.byte - 1 : 0, text.size());
    const auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), '\n');
    // The search starts before the failing byte, so a newline that is itself the error still
    // belongs to the line it ends. With end at 0 there is nothing before it, and the column below
    // is 1 whatever this finds.
    const std::size_t lineStart = text.rfind('\n', end > 0 ? end - 1 : 0);
    const std::size_t column = end - (lineStart == std::string::npos || end == 0 ? 0 : lineStart + 1) + 1;
    throw SessionError(path + ":" + std::to_string(line) + ":" + std::to_string(column) +
                       ": not valid JSON; expected an object from UID to identifier text");
  } catch (const Json::out_of_range&) {
    // A number beyond a double's range (1e400), which the library refuses
    // in words of its own: valid JSON, but no identifier text.
    throw SessionError(path + ": expected an object from UID to identifier text, with texts as strings");
  }
  if (!table.is_object())
    throw SessionError(path + ": top level: expected an object from UID to identifier text, got " +
                       Describe(table));
  std::map<std::string, std::string> resolution;
  for (const auto& [uid, identifier] : table.items()) {
    if (!identifier.is_string())
      throw SessionError(path + ": " + Quoted(uid) + ": expected the identifier text, got " + Describe(identifier));
    resolution.emplace(uid, identifier.get<std::string>());
  }
  return resolution;
}

}  // namespace

// A repeated option replaces its earlier value, except allow-origin, which adds to the list.
// ServeOptionError derives from std::invalid_argument, so a caller that tells a bad value from an
// unknown name must catch ServeOptionError first.
void SetServeOption(ServeOptions& options, std::string_view name, std::string_view value) {
  if (name == "port") {
    options.port = static_cast<std::uint16_t>(Count(name, value, 0, 65535));
  } else if (name == "checking-level") {
    // Parsed apart from Count because the level is signed and may be negative.
    int level = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), level);
    if (value.empty() || error != std::errc() || end != value.data() + value.size())
      throw ServeOptionError("--checking-level takes a whole number from " + std::to_string(INT_MIN) + " to " +
                             std::to_string(INT_MAX) + ", got '" + std::string(value) + "'");
    options.checkingLevel = level;
  } else if (name == "resolve" || name == "record") {
    if (value.empty()) throw ServeOptionError("--" + std::string(name) + " needs a file");
    (name == "resolve" ? options.resolvePath : options.recordPath) = std::string(value);
  } else if (name == "allow-origin") {
    options.allowOrigins.push_back(Origin(value));
  } else if (name == "max-body") {
    options.maxBody = Count(name, value, 1, 1ull << 40);
  } else if (name == "idle-timeout") {
    double seconds = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), seconds);
    // Written as a negated comparison so that "nan", which from_chars accepts, is refused; "inf"
    // fails the upper bound.
    if (value.empty() || error != std::errc() || end != value.data() + value.size() || !(seconds >= 0.001) ||
        seconds > 86400)
      throw ServeOptionError("--idle-timeout takes seconds from 0.001 to 86400, got '" + std::string(value) + "'");
    // Rounds to the nearest millisecond: 0.0016 becomes 1.6 + 0.5, cut to 2. The lower bound of
    // 0.001 keeps the result from being zero.
    options.idleTimeout = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
  } else if (name == "max-connections") {
    options.maxConnections = Count(name, value, 1, 10000);
  } else if (name == "trace-backlog") {
    options.traceBacklog = Count(name, value, 1, 1ull << 40);
  } else {
    throw std::invalid_argument("not an option of serve: --" + std::string(name));
  }
}

Session ReadServeSettings(const ServeOptions& options) {
  Session settings;
  settings.checkingLevel = options.checkingLevel;
  if (options.resolvePath) settings.resolve = ReadResolution(*options.resolvePath);
  return settings;
}

}  // namespace VornelinkHost
