#include "Http.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <boost/beast/core.hpp>

#include "JsonWriter.h"
#include "Server.h"
#include "StaticFiles.h"

namespace VornelinkHost::Serving {

std::string MakeToken() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw ServeError(5, std::string("cannot draw a token: ") + std::strerror(errno));
    got += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (const unsigned char byte : bytes) {
    token += kHex[byte >> 4];
    token += kHex[byte & 15];
  }
  return token;
}

bool SameSecret(std::string_view given, std::string_view secret) noexcept {
  unsigned char differ = given.size() == secret.size() ? 0 : 1;
  for (std::size_t i = 0; i < secret.size(); ++i)
    differ |= static_cast<unsigned char>(secret[i] ^ (i < given.size() ? given[i] : 0));
  return differ == 0;
}

std::string ErrorDocument(std::string_view message) {
  JsonWriter out(false);
  out.BeginObject();
  out.Key("error");
  out.String(message);
  out.EndObject();
  return out.Take() + '\n';
}

Answer JsonAnswer(http::status status, std::string body) {
  return Answer{status, "application/json", std::move(body), {}};
}

Answer ErrorAnswer(http::status status, std::string_view message) {
  return JsonAnswer(status, ErrorDocument(message));
}

Endpoint EndpointOf(std::string_view path) {
  if (path == "/api/calls") return Endpoint::Calls;
  if (path == "/api/run") return Endpoint::Run;
  if (path == "/api/trace") return Endpoint::Trace;
  if (path == "/api/trace-file") return Endpoint::TraceFile;
  if (IsStaticPath(path)) return Endpoint::Static;
  return Endpoint::None;
}

std::string_view MethodsOf(Endpoint endpoint) {
  switch (endpoint) {
    case Endpoint::Calls:
    case Endpoint::Run: return "POST";
    case Endpoint::Trace:
    case Endpoint::TraceFile: return "GET";
    case Endpoint::Static: return "GET, HEAD";
    case Endpoint::None: break;
  }
  return "";
}

bool Allows(Endpoint endpoint, http::verb method) {
  switch (endpoint) {
    case Endpoint::Calls:
    case Endpoint::Run: return method == http::verb::post;
    case Endpoint::Trace:
    case Endpoint::TraceFile: return method == http::verb::get;
    case Endpoint::Static: return method == http::verb::get || method == http::verb::head;
    case Endpoint::None: break;
  }
  return false;
}

Target SplitTarget(std::string_view target) {
  const std::size_t mark = target.find('?');
  if (mark == std::string_view::npos) return Target{target, {}};
  return Target{target.substr(0, mark), target.substr(mark + 1)};
}

std::map<std::string_view, std::string_view> QueryParameters(std::string_view query,
                                                            std::initializer_list<std::string_view> known) {
  std::map<std::string_view, std::string_view> parameters;
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t equals = pair.find('=');
    const std::string_view key = pair.substr(0, equals);
    const std::string_view value = equals == std::string_view::npos ? std::string_view() : pair.substr(equals + 1);
    if (std::find(known.begin(), known.end(), key) == known.end())
      throw std::invalid_argument("unknown query parameter '" + std::string(key) + "'");
    if (!parameters.emplace(key, value).second)
      throw std::invalid_argument("query parameter '" + std::string(key) + "' given twice");
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return parameters;
}

bool IsJsonContentType(std::string_view value) {
  const std::size_t semicolon = value.find(';');
  auto trim = [](std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
  };
  if (!beast::iequals(trim(value.substr(0, semicolon)), "application/json")) return false;
  if (semicolon == std::string_view::npos) return true;
  const std::string_view parameter = trim(value.substr(semicolon + 1));
  return beast::iequals(parameter, "charset=utf-8") || beast::iequals(parameter, "charset=\"utf-8\"");
}

std::shared_ptr<const TraceEvent> MakeTraceEvent(std::size_t number, std::string_view kind, std::string_view data) {
  const std::string id = std::to_string(number);
  constexpr std::string_view kData = "data: ";
  std::vector<std::string_view> pieces;
  std::size_t size = 4 + id.size() + 1 + (kind.empty() ? 0 : 7 + kind.size() + 1) + 1;
  for (;;) {
    const std::size_t end = data.find_first_of("\r\n");
    pieces.push_back(data.substr(0, end));
    size += kData.size() + pieces.back().size() + 1;
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
  }
  std::string text;
  text.reserve(size);
  text.append("id: ").append(id).append(1, '\n');
  if (!kind.empty()) text.append("event: ").append(kind).append(1, '\n');
  for (const std::string_view piece : pieces) text.append(kData).append(piece).append(1, '\n');
  text.append(1, '\n');
  return std::make_shared<const TraceEvent>(TraceEvent{number, std::move(text)});
}

}  // namespace VornelinkHost::Serving
