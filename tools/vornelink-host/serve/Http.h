#pragma once

// The HTTP rules of serve and inspect, apart from the sockets: the token and
// its check, the endpoints and their methods, the request target and query,
// the content type taken, the answers' shape and the event stream's framing.

#include <chrono>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/beast/http.hpp>

#include "IApplicationEventFactory.h"
#include "TraceLog.h"

namespace VornelinkHost::Serving {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using Clock = std::chrono::steady_clock;
using Factory = Orvik::PDM::Tovix::Interop::IApplicationEventFactory;

// 128 bits from the system's random source, in hex. Throws ServeError.
std::string MakeToken();

// Takes as long whatever the first differing byte.
bool SameSecret(std::string_view given, std::string_view secret) noexcept;

// {"error": message} and a newline.
std::string ErrorDocument(std::string_view message);

// What a route answers, before the I/O thread dresses it as a response.
struct Answer {
  http::status status = http::status::ok;
  std::string contentType;
  std::string body;
  std::vector<std::pair<std::string, std::string>> fields;
};

Answer JsonAnswer(http::status status, std::string body);
Answer ErrorAnswer(http::status status, std::string_view message);

enum class Endpoint { Calls, Run, Trace, TraceFile, Static, None };

Endpoint EndpointOf(std::string_view path);
// The methods endpoint takes, as an Allow header lists them.
std::string_view MethodsOf(Endpoint endpoint);
bool Allows(Endpoint endpoint, http::verb method);

struct Target {
  std::string_view path;
  std::string_view query;
};

Target SplitTarget(std::string_view target);

// The value of key in a query of key=value pairs; nothing when absent.
// Throws std::invalid_argument naming a key given twice or not known.
std::map<std::string_view, std::string_view> QueryParameters(std::string_view query,
                                                            std::initializer_list<std::string_view> known);

// "application/json", with at most a charset of utf-8.
bool IsJsonContentType(std::string_view value);

// An event of the stream: "id: N", an event type unless it is a line,
// and the document on data lines. A CR or LF would end a data line, so each
// one (white space in a trace line) starts the next line instead: the
// client reads an LF in its place. Sized exactly, as the log keeps it.
std::shared_ptr<const TraceEvent> MakeTraceEvent(std::size_t number, std::string_view kind, std::string_view data);

}  // namespace VornelinkHost::Serving
