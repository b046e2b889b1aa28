/*
 * Serves HTTP on the loopback address and hands calls to a host side that runs on another thread.
 * A Connection goes from idle through reading to Route, which answers at once, posts a job through
 * ToHost or starts an event stream; after an answer, Send awaits the next request or lingers and
 * closes. Handlers run on the thread in RunIo, which uses the connection set, the subscribers and
 * the log; the host's thread reaches them by posting to io_. Construct the Server, preload events
 * if there are some, then call Run, which returns after the shutdown.
 */
#include "Connections.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>

#include "Server.h"

namespace VornelinkHost::Serving {

// --- Connection

Connection::Connection(Server& server, tcp::socket socket) : server_(server), stream_(std::move(socket)) {
  // The server keeps a bare pointer, so the destructor has to take it out again.
  server_.Register(this);
}

Connection::~Connection() { server_.Unregister(this); }

// Can be called in any state and more than once. The state changes first because closing the
// stream cancels pending reads and writes, whose handlers still run later and keep the object
// alive until then; they see Closed and return. Unregistering here frees the place in Admit's
// count at once, not when the last handler lets go.
void Connection::Close() {
  if (state_ == State::Closed) return;
  state_ = State::Closed;
  server_.Unregister(this);
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  stream_.close();
}

// Spares a connection whose answer is awaited or being written. Those end by themselves: Send
// drops keep-alive once the server is stopping, and a kept-alive answer begun before that leads to
// AwaitRequest, which closes.
void Connection::Shutdown() {
  if (state_ != State::AtHost && state_ != State::Writing) Close();
}

void Connection::AwaitRequest() {
  if (server_.Stopping()) return Close();
  parser_.emplace();
  parser_->header_limit(kHeaderLimit);
  // A Content-Length over the limit fails the header's read, before a byte
  // of the body is taken; a chunked body fails as it passes the limit.
  parser_->body_limit(server_.Options().maxBody);
  // Send reads these four members, and a refusal can be sent before a header is parsed, so the
  // values of the previous request must not remain. 11 is how the library writes HTTP/1.1.
  corsOrigin_.clear();
  target_.clear();
  method_ = http::verb::unknown;
  version_ = 11;
  if (buffer_.size() > 0) return ReadHeader();  // a request sent right after the last one
  state_ = State::Idle;
  idleSince_ = Clock::now();
  stream_.expires_after(server_.Options().idleTimeout);
  // Waits for the first bytes without the parser, so that an idle connection can be told from one
  // in the middle of a request. The bytes stay in buffer_, where ReadHeader parses them.
  stream_.async_read_some(buffer_.prepare(sizeof scratch_),
                          [self = shared_from_this()](beast::error_code error, std::size_t n) {
                            if (self->state_ == State::Closed) return;
                            if (error) return self->Close();  // gone, or idle too long
                            self->buffer_.commit(n);
                            self->ReadHeader();
                          });
}

void Connection::ReadHeader() {
  state_ = State::Reading;
  readingSince_ = Clock::now();
  // The deadline covers the whole header and not each read, so a client that sends a byte at a
  // time does not extend it. The idle timeout applies when it is the shorter of the two.
  stream_.expires_after(std::min<Clock::duration>(server_.Options().idleTimeout, kHeaderTime));
  http::async_read_header(stream_, buffer_, *parser_,
                          [self = shared_from_this()](beast::error_code error, std::size_t) { self->OnHeader(error); });
}

// Decides from the header alone whether the body is to be read. Version, target and method are
// copied out because Send needs them whether it is called from here, after a failed read or after
// Route has emptied the parser.
void Connection::OnHeader(beast::error_code error) {
  if (state_ == State::Closed) return;
  if (error) return RefuseRead(error);
  const http::request<http::string_body>& header = parser_->get();
  version_ = header.version();
  target_ = std::string(header.target());
  method_ = header.method();
  // A body whose codings do not end in chunked has no known end: what
  // follows could not be told from the next request.
  if (header.count(http::field::transfer_encoding) != 0 && !parser_->chunked())
    return Send(ErrorAnswer(http::status::bad_request,
                            "the request's Transfer-Encoding must end in chunked, else its body has no known end"),
                false);
  if (std::optional<Answer> refusal = server_.Check(header, corsOrigin_)) {
    // The body, if any, is not read: the connection closes after this.
    return Send(std::move(*refusal), false);
  }
  const Endpoint endpoint = EndpointOf(SplitTarget(header.target()).path);
  // The connection is kept only if no body is left unread, since those bytes would be taken for
  // the next request.
  if (header.method() == http::verb::options)
    return Send(server_.Preflight(header, endpoint, corsOrigin_), header.keep_alive() && parser_->is_done());
  if (!parser_->is_done() && beast::iequals(header[http::field::expect], "100-continue")) {
    // The client waits for this before it sends the body.
    auto interim = std::make_shared<http::response<http::empty_body>>(http::status::continue_, version_);
    stream_.expires_after(server_.Options().idleTimeout);
    // The handler captures interim because the write only refers to the response, which must live
    // until the write is over.
    return http::async_write(stream_, *interim,
                             [self = shared_from_this(), interim](beast::error_code error, std::size_t) {
                               if (self->state_ == State::Closed) return;
                               if (error) return self->Close();
                               self->ReadBody();
                             });
  }
  ReadBody();
}

void Connection::ReadBody() {
  if (parser_->is_done()) return Route();
  stream_.expires_after(server_.Options().idleTimeout);
  // A body of known length (never above --max-body: the header's read
  // refused that) is read from the socket straight into its string, with
  // room for the session reader's padding after it, rather than through the
  // read buffer and copied. The parser has nothing left to check of it.
  if (const auto length = parser_->content_length(); length && *length <= server_.Options().maxBody) {
    const auto size = static_cast<std::size_t>(*length);
    std::string& body = parser_->get().body();
    // Reserved once, so that growing the string in ReadBodyRest does not move the bytes already
    // read.
    body.reserve(size + SessionReaders::kPadding);
    // With a length of 1000 and 300 bytes in buffer_, 300 are taken here and 700 are left to read.
    // If buffer_ holds more than the body, the surplus begins the next request and stays for
    // AwaitRequest to find.
    const std::size_t early = std::min(size, buffer_.size());  // sent with the header
    body.assign(static_cast<const char*>(buffer_.data().data()), early);
    buffer_.consume(early);
    return ReadBodyRest(size);
  }
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, std::size_t) {
    self->OnBody(error);
  });
}

// Reads the rest of a body of size bytes, going round until the string is that long. The string's
// length is the only record of progress: it is grown by a step, filled by one read and cut back to
// what arrived. The deadline set in ReadBody is not renewed, so it covers the steps together.
void Connection::ReadBodyRest(std::size_t size) {
  std::string& body = parser_->get().body();
  const std::size_t start = body.size();
  if (start == size) return Route();
  // A step at a time, so that the zeros resize writes are still in the
  // cache when the socket's bytes overwrite them.
  body.resize(start + std::min(size - start, kBodyStep));
  stream_.async_read_some(net::buffer(body.data() + start, body.size() - start),
                          [self = shared_from_this(), start, size](beast::error_code error, std::size_t n) {
                            if (self->state_ == State::Closed) return;
                            // With start at 300 and the string grown to 1000, a read of 200 bytes
                            // cuts it to 500, and the next round starts there. Without the cut,
                            // the zeros would count as body.
                            self->parser_->get().body().resize(start + n);
                            // The parser takes no part in this read, so an early end is given the
                            // error the parser would use, and RefuseRead answers both ways of
                            // reading alike.
                            if (error == net::error::eof) return self->RefuseRead(http::error::partial_message);
                            if (error) return self->RefuseRead(error);
                            self->ReadBodyRest(size);
                          });
}

void Connection::OnBody(beast::error_code error) {
  if (state_ == State::Closed) return;
  if (error) return RefuseRead(error);
  Route();
}

// Turns a failed read into an answer where the client can still receive one. These answers close
// the connection, because the place where a next request would begin is not known.
void Connection::RefuseRead(beast::error_code error) {
  if (error == http::error::header_limit)
    return Send(ErrorAnswer(http::status::request_header_fields_too_large,
                            "the request's header is larger than " + std::to_string(kHeaderLimit) + " bytes"),
                false);
  if (error == http::error::body_limit)
    return Send(ErrorAnswer(http::status::payload_too_large,
                            "the request's body is larger than --max-body (" +
                                std::to_string(server_.Options().maxBody) + " bytes)"),
                false);
  if (error == http::error::partial_message)
    return Send(ErrorAnswer(http::status::bad_request, "the request ended before it was complete"), false);
  // The HTTP library's errors share one category, which tells a malformed request from a socket
  // failure. end_of_stream belongs to it too, but means that the client closed before sending a
  // request.
  if (error.category() == http::make_error_code(http::error::end_of_stream).category() &&
      error != http::error::end_of_stream)
    return Send(ErrorAnswer(http::status::bad_request, "malformed request: " + error.message()), false);
  // Closed by the client, timed out, or a socket error: nobody to answer.
  Close();
}

// Takes the request out of the parser and picks the answer by path; Check has already settled the
// token, the method and the content type. request_ is a member because its keep-alive is still
// needed in Answered, long after the body has moved into a job.
void Connection::Route() {
  request_ = parser_->release();
  const Target target = SplitTarget(request_.target());
  switch (EndpointOf(target.path)) {
    case Endpoint::Calls:
      // The job owns the body, because it runs later and on the host's thread.
      return ToHost([body = std::move(request_.body())](HostSide& host) { return host.Calls(body); });
    case Endpoint::Run:
      return ToHost([body = std::move(request_.body())](HostSide& host) mutable { return host.Run(std::move(body)); });
    case Endpoint::Trace: {
      std::map<std::string_view, std::string_view> query;
      try {
        query = QueryParameters(target.query, {"since", "token"});
      } catch (const std::invalid_argument& error) {
        return Send(ErrorAnswer(http::status::bad_request, error.what()), request_.keep_alive());
      }
      // Where the stream starts: since=K, else after the Last-Event-ID an
      // EventSource sends when it reconnects, else at the next call.
      std::size_t since = server_.Log().End();
      const auto given = query.find("since");
      const std::string_view lastId = request_["Last-Event-ID"];
      const std::string_view start = given != query.end() ? given->second : lastId;
      if (given != query.end() || !lastId.empty()) {
        std::size_t number = 0;
        const auto [end, failed] = std::from_chars(start.data(), start.data() + start.size(), number);
        // The whole text must be a number: '12x' leaves end short of the last character and is
        // refused, as is an empty since. With a Last-Event-ID of 41 the stream resumes at 42,
        // while since=41 begins at 41 itself. SIZE_MAX is refused as an ID because adding 1 would
        // wrap to 0.
        if (start.empty() || failed != std::errc() || end != start.data() + start.size() ||
            (given == query.end() && number == SIZE_MAX))
          return Send(ErrorAnswer(http::status::bad_request,
                                  given != query.end() ? "since takes a call number" : "Last-Event-ID is not a call number"),
                      request_.keep_alive());
        since = given != query.end() ? number : number + 1;
      }
      // A start that the log has already dropped gets 410, so the client learns of the gap instead
      // of receiving a stream that hides it.
      if (since < server_.Log().First())
        return Send(ErrorAnswer(http::status::gone, "the events before call " + std::to_string(server_.Log().First()) +
                                                        " are no longer kept"),
                    request_.keep_alive());
      return StartTrace(since);
    }
    case Endpoint::TraceFile: return Send(server_.TraceFile(), request_.keep_alive());
    case Endpoint::Static: {
      StaticFile file;
      switch (LookUpStaticFile(server_.Roots(), target.path, file)) {
        case StaticLookup::Found: {
          Answer answer{http::status::ok, std::move(file.contentType), std::move(file.body), {}};
          return Send(std::move(answer), request_.keep_alive());
        }
        case StaticLookup::Moved: {
          Answer answer{http::status::found, "text/plain; charset=utf-8", "see " + file.location + "\n", {}};
          answer.fields.emplace_back("Location", file.location);
          return Send(std::move(answer), request_.keep_alive());
        }
        case StaticLookup::NotFound:
          return Send(ErrorAnswer(http::status::not_found, "no such file"), request_.keep_alive());
        case StaticLookup::Refused:
          return Send(ErrorAnswer(http::status::bad_request, "a path with an empty, '.', '..' or hidden segment, a "
                                                             "backslash or a percent sign is not served"),
                      request_.keep_alive());
      }
      break;
    }
    case Endpoint::None: break;
  }
  Send(ErrorAnswer(http::status::not_found, "no such endpoint"), request_.keep_alive());
}

// Hands the work over with a shared pointer that keeps this connection alive, since no read or
// write of its own is pending meanwhile. The result comes back through Answered. If the server
// does not take the job, no answer would follow, so the connection closes.
void Connection::ToHost(std::function<Answer(HostSide&)> work) {
  state_ = State::AtHost;
  if (!server_.Post(HostJob{shared_from_this(), std::move(work)})) Close();
}

void Connection::Answered(Answer answer) {
  if (state_ == State::Closed) return;
  Send(std::move(answer), request_.keep_alive());
}

// Builds the response and starts writing it. response_ is a member because the write refers to it
// until the handler runs. keepAlive is what the caller would allow; a stopping server overrides
// it, which is how connections drain during a shutdown.
void Connection::Send(Answer answer, bool keepAlive) {
  state_ = State::Writing;
  const bool api = SplitTarget(target_).path.rfind("/api/", 0) == 0;
  const bool head = method_ == http::verb::head;
  keepAlive = keepAlive && !server_.Stopping();
  response_ = std::make_unique<http::response<http::string_body>>(answer.status, version_);
  http::response<http::string_body>& response = *response_;
  if (!answer.contentType.empty()) response.set(http::field::content_type, answer.contentType);
  response.set("X-Content-Type-Options", "nosniff");
  // The pages load nothing from elsewhere and run no inline script.
  response.set("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
  if (api) response.set(http::field::cache_control, "no-store");
  if (!corsOrigin_.empty()) {
    response.set(http::field::access_control_allow_origin, corsOrigin_);
    response.set(http::field::vary, "Origin");
  }
  // Set after the defaults, so that a field of the answer replaces one of the same name.
  for (const auto& [field, value] : answer.fields) response.set(field, value);
  response.body() = std::move(answer.body);
  // Works out Content-Length from the body, so it has to come before a HEAD answer's body is
  // cleared.
  response.prepare_payload();
  if (head) response.body().clear();  // Content-Length stays that of the body
  response.keep_alive(keepAlive);
  stream_.expires_after(server_.Options().idleTimeout);
  http::async_write(stream_, response, [self = shared_from_this(), keepAlive](beast::error_code error, std::size_t) {
    if (self->state_ == State::Closed) return;
    self->response_.reset();
    if (error) return self->Close();
    if (!keepAlive) return self->Linger();
    self->AwaitRequest();
  });
}

// Ends the sending side and reads on for a while before closing. Closing with input unread can
// make TCP reset the connection, and the client may then lose an answer it has not read yet, such
// as a refusal sent while its body was still arriving.
void Connection::Linger() {
  state_ = State::Lingering;
  idleSince_ = Clock::now();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(kLingerTime);
  lingered_ = 0;
  Drain();
}

// Throws away what arrives until the client closes, the deadline set in Linger passes or more than
// kLingerBytes have come. The deadline is not renewed between reads, so a steady sender cannot
// hold the connection open.
void Connection::Drain() {
  stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code error, std::size_t n) {
    if (self->state_ == State::Closed) return;
    self->lingered_ += n;
    if (error || self->lingered_ > kLingerBytes) return self->Close();
    self->Drain();
  });
}

// Sends the header alone, then turns the connection into an event stream. The head and its
// serializer are members because the write uses them until it ends. Subscribing waits for that
// moment, so that no event is written ahead of the header; events published in between are in the
// log, where Pump finds them from cursor_.
void Connection::StartTrace(std::size_t since) {
  state_ = State::Tracing;
  cursor_ = since;
  traceHead_ = std::make_unique<http::response<http::empty_body>>(http::status::ok, version_);
  http::response<http::empty_body>& head = *traceHead_;
  head.set(http::field::content_type, "text/event-stream");
  head.set(http::field::cache_control, "no-store");
  head.set("X-Content-Type-Options", "nosniff");
  if (!corsOrigin_.empty()) {
    head.set(http::field::access_control_allow_origin, corsOrigin_);
    head.set(http::field::vary, "Origin");
  }
  // The stream ends when the connection does.
  head.keep_alive(false);
  traceSerializer_ = std::make_unique<http::response_serializer<http::empty_body>>(head);
  stream_.expires_after(server_.Options().idleTimeout);
  http::async_write_header(stream_, *traceSerializer_,
                           [self = shared_from_this()](beast::error_code error, std::size_t) {
                             if (self->state_ == State::Closed) return;
                             if (error) return self->Close();
                             // A client may stay silent for the whole stream, so the read that
                             // watches it must not run into the header's deadline.
                             self->stream_.expires_never();
                             self->server_.Subscribe(self.get());
                             self->WatchTraceInput();
                             self->Pump();
                           });
}

// A client that goes away is noticed by the read that ends; what it sends
// meanwhile is dropped.
void Connection::WatchTraceInput() {
  stream_.async_read_some(net::buffer(scratch_), [self = shared_from_this()](beast::error_code error, std::size_t) {
    if (self->state_ == State::Closed) return;
    if (error) return self->Close();
    self->WatchTraceInput();
  });
}

// Writes the event at cursor_ and goes on from the handler until the log has no more.
// writingEvent_ keeps the text alive during the write and also marks it as running: if events 6
// and 7 are published while 5 is being written, both calls return here, and the handler continues
// with 6 and then 7.
void Connection::Pump() {
  if (state_ != State::Tracing || writingEvent_) return;
  const TraceLog& log = server_.Log();
  if (cursor_ < log.First()) return Close();  // fell behind the backlog
  writingEvent_ = log.At(cursor_);
  if (!writingEvent_) return;  // up to date
  // Only the write's timer: the read that watches the client stays pending.
  stream_.expires_after(server_.Options().idleTimeout);
  net::async_write(stream_, net::buffer(writingEvent_->text),
                   [self = shared_from_this()](beast::error_code error, std::size_t) {
                     if (self->state_ == State::Closed) return;
                     self->writingEvent_.reset();
                     if (error) return self->Close();
                     ++self->cursor_;
                     self->Pump();
                   });
}

// --- Server

Server::Server(const ServeOptions& options, const Session& settings, Factory& factory,
               const InspectedTrace* trace)
    : options_(options),
      trace_(trace),
      roots_(FindStaticRoots()),
      token_(MakeToken()),
      log_(options.traceBacklog),
      hostSide_(
          factory, settings,
          [this](std::shared_ptr<const TraceEvent> event) {
            // Posting moves the event to the thread that runs io_, where the log and the
            // subscribers are used without a lock.
            net::post(io_, [this, event = std::move(event)]() mutable { PublishEvent(std::move(event)); });
          },
          [this](int exitCode, const std::string& message) { Fail(exitCode, message); }) {
  // The steps share one error: once a step fails the rest are skipped, so the message gives the
  // first cause.
  beast::error_code error;
  const tcp::endpoint endpoint(net::ip::address_v4::loopback(), options.port);
  acceptor_.open(endpoint.protocol(), error);
  if (!error) acceptor_.set_option(net::socket_base::reuse_address(true), error);
  if (!error) acceptor_.bind(endpoint, error);
  if (!error) acceptor_.listen(net::socket_base::max_listen_connections, error);
  if (error) {
    std::string message = "cannot listen on 127.0.0.1:" + std::to_string(options.port) + ": " + error.message();
    if (error == net::error::address_in_use || error == net::error::access_denied)
      message += "; give another --port, or --port 0 for one the system picks (the first line printed names it)";
    throw ServeError(5, message);
  }
  // Read back from the socket, since port 0 lets the system choose. Check compares Host and Origin
  // with the names built from it, so they need the real number.
  port_ = acceptor_.local_endpoint().port();
  const std::string port = std::to_string(port_);
  ownOrigins_[0] = "http://127.0.0.1:" + port;
  ownOrigins_[1] = "http://localhost:" + port;
  hosts_[0] = "127.0.0.1:" + port;
  hosts_[1] = "localhost:" + port;
  // Only once the port is ours, so that a server that cannot start leaves
  // an earlier record as it was.
  if (options.recordPath) hostSide_.Record(*options.recordPath);
}

// Can be called from the host's thread as well: the mutex guards the exit code and message, and
// the shutdown is posted to io_. The first failure is kept, since later ones may only follow from
// it, and BeginShutdown ignores repeats.
void Server::Fail(int exitCode, const std::string& message) {
  {
    std::lock_guard<std::mutex> lock(failureMutex_);
    if (failure_.empty()) {
      exitCode_ = exitCode;
      failure_ = message;
    }
  }
  net::post(io_, [this] { BeginShutdown(); });
}

// Every rule in one place, in front of every route, on the header alone.
std::optional<Answer> Server::Check(const http::request<http::string_body>& header, std::string& corsOrigin) const {
  // Another name for 127.0.0.1 is a page that rebound its own name to us.
  const std::string_view host = header[http::field::host];
  // The count also refuses a request with no Host or with two.
  if (header.count(http::field::host) != 1 ||
      (!beast::iequals(host, hosts_[0]) && !beast::iequals(host, hosts_[1])))
    return ErrorAnswer(http::status::misdirected_request,
                       "the Host header must be " + hosts_[0] + " or " + hosts_[1] + ", got '" + std::string(host) +
                           "'");
  // Browsers send Origin with every request a page makes, ours included.
  if (header.find(http::field::origin) != header.end()) {
    const std::string_view origin = header[http::field::origin];
    const auto same = [origin](const std::string& allowed) { return beast::iequals(origin, allowed); };
    if (header.count(http::field::origin) != 1 ||
        (!same(ownOrigins_[0]) && !same(ownOrigins_[1]) &&
         std::none_of(options_.allowOrigins.begin(), options_.allowOrigins.end(), same)))
      return ErrorAnswer(http::status::forbidden, "origin '" + std::string(origin) +
                                                      "' is not allowed; start the server with --allow-origin to "
                                                      "allow it");
    // Set before the remaining checks, so that their refusals carry the CORS fields too and the
    // page can read the reason.
    corsOrigin = origin;
  }
  const std::string_view target = header.target();
  // Refuses the full-URL form that proxies use and the '*' that OPTIONS may carry.
  if (target.empty() || target[0] != '/')
    return ErrorAnswer(http::status::bad_request, "the request target must be a path");
  const Target split = SplitTarget(target);
  const Endpoint endpoint = Offered(EndpointOf(split.path));
  const bool api = split.path.rfind("/api/", 0) == 0;
  // A preflight carries no credentials; it is answered for allowed origins.
  if (header.method() == http::verb::options) {
    if (endpoint == Endpoint::None) return ErrorAnswer(http::status::not_found, "no such endpoint");
    return std::nullopt;
  }
  // The token is checked before the endpoint's existence, so without it a path under /api/ gets
  // 401 whether or not it is offered.
  if (api) {
    if (header.count(http::field::authorization) > 1)
      return ErrorAnswer(http::status::bad_request, "the Authorization header must be given once");
    std::string_view given;
    const std::string_view authorization = header[http::field::authorization];
    // The scheme and its space are 7 characters, so a value must be longer for a token to be left.
    // The scheme may be in any case, and further spaces before the token are skipped.
    if (authorization.size() > 7 && beast::iequals(authorization.substr(0, 7), "bearer ")) {
      given = authorization.substr(7);
      while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
    } else if (endpoint == Endpoint::Trace && authorization.empty()) {
      // EventSource cannot send headers.
      try {
        const auto query = QueryParameters(split.query, {"since", "token"});
        if (const auto it = query.find("token"); it != query.end()) given = it->second;
      } catch (const std::invalid_argument&) {
        // Refused below as a missing token; the route names the fault.
      }
    }
    if (!SameSecret(given, token_)) {
      Answer refusal = ErrorAnswer(http::status::unauthorized,
                                   given.empty() ? "this needs the header Authorization: Bearer TOKEN, TOKEN being "
                                                   "the one the server printed when it started"
                                                 : "wrong token");
      refusal.fields.emplace_back("WWW-Authenticate", "Bearer");
      return refusal;
    }
  }
  if (endpoint == Endpoint::None) return ErrorAnswer(http::status::not_found, "no such endpoint");
  if (!Allows(endpoint, header.method())) {
    Answer refusal = ErrorAnswer(http::status::method_not_allowed,
                                 std::string(split.path) + " takes " + std::string(MethodsOf(endpoint)));
    refusal.fields.emplace_back("Allow", std::string(MethodsOf(endpoint)));
    return refusal;
  }
  if ((endpoint == Endpoint::Calls || endpoint == Endpoint::Run) &&
      !IsJsonContentType(header[http::field::content_type]))
    return ErrorAnswer(http::status::unsupported_media_type,
                       "the body must be JSON in UTF-8, sent as Content-Type: application/json");
  return std::nullopt;
}

// Answers an OPTIONS request that has passed Check. Without an Origin it gets Allow alone; with
// one, it also tells the browser which methods and headers a page may send, to be remembered for
// 600 seconds, ten minutes. Send adds the allowed origin itself.
Answer Server::Preflight(const http::request<http::string_body>& header, Endpoint endpoint,
                         const std::string& corsOrigin) const {
  Answer answer{http::status::no_content, {}, {}, {}};
  answer.fields.emplace_back("Allow", std::string(MethodsOf(endpoint)) + ", OPTIONS");
  if (!corsOrigin.empty()) {
    answer.fields.emplace_back("Access-Control-Allow-Methods", std::string(MethodsOf(endpoint)));
    answer.fields.emplace_back("Access-Control-Allow-Headers", "Authorization, Content-Type");
    answer.fields.emplace_back("Access-Control-Max-Age", "600");
    // A public page reaching a loopback server asks for this first.
    if (beast::iequals(header["Access-Control-Request-Private-Network"], "true"))
      answer.fields.emplace_back("Access-Control-Allow-Private-Network", "true");
  }
  return answer;
}

// Keeps one accept pending and starts the next when a connection has been admitted. After a
// failure it waits kAcceptRetry first, since trying again at once would likely fail the same way
// and keep the thread busy.
void Server::Accept() {
  acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
    if (stopping_ || error == net::error::operation_aborted) return;
    if (error) {
      // Out of descriptors, most likely: try again in a moment.
      acceptTimer_.expires_after(kAcceptRetry);
      acceptTimer_.async_wait([this](beast::error_code waitError) {
        if (!waitError) Accept();
      });
      return;
    }
    Admit(std::move(socket));
    Accept();
  });
}

// At the limit, makes room by closing the evictable connection that has been idle longest: of two
// idle since second 10 and second 20, the first goes. Only when none is evictable does the one
// that has been reading longest give way.
void Server::Admit(tcp::socket socket) {
  if (connections_.size() >= options_.maxConnections) {
    Connection* idle = nullptr;
    Connection* reading = nullptr;
    for (Connection* connection : connections_) {
      if (connection->Evictable() && (idle == nullptr || connection->IdleSince() < idle->IdleSince()))
        idle = connection;
      if (connection->Reading() && (reading == nullptr || connection->ReadingSince() < reading->ReadingSince()))
        reading = connection;
    }
    Connection* const evicted = idle != nullptr ? idle : reading;
    // Every connection at the host, answering or streaming: the new one is
    // closed as it goes.
    if (evicted == nullptr) return;
    evicted->Close();
  }
  // Start is a separate call because shared_from_this works only once make_shared has built the
  // object. From then on the pending handlers own the connection.
  std::make_shared<Connection>(*this, std::move(socket))->Start();
}

void Server::PublishEvent(std::shared_ptr<const TraceEvent> event) {
  log_.Append(std::move(event));
  // Copied: a dropped subscriber leaves the set.
  const std::vector<Connection*> subscribers(subscribers_.begin(), subscribers_.end());
  for (Connection* subscriber : subscribers) {
    // Appending may have pushed old events out of the log. Pump checks for this too, but returns
    // early while a write is pending, so a client stalled in a write is caught here.
    if (subscriber->NextUnsent() < log_.First())
      subscriber->Close();
    else
      subscriber->Pump();
  }
}

// Arms itself again after the first signal, so that a second one is heard while the shutdown is
// under way.
void Server::AwaitSignal() {
  signals_.async_wait([this](beast::error_code error, int signal) {
    if (error) return;
    if (stopping_) {
      // A second signal does not wait for the call in progress.
      std::fprintf(stderr, "vornelink-host: stopped at once on a second signal\n");
      // Ends the process without destructors and without joining a thread. 128 plus the signal is
      // the shell's convention, which gives 130 for SIGINT.
      std::_Exit(128 + signal);
    }
    std::fprintf(stderr, "vornelink-host: stopping\n");
    BeginShutdown();
    AwaitSignal();
  });
}

// Acts once, on the thread that runs io_. stopping_ is set before anything is answered, because
// Send and AwaitRequest look at it to end their connections. Unstarted jobs are answered before
// the connections are shut down: that puts them in the Writing state, which Shutdown spares.
void Server::BeginShutdown() {
  if (stopping_) return;
  stopping_ = true;
  beast::error_code ignored;
  acceptor_.close(ignored);
  acceptTimer_.cancel();
  // The call running finishes and is answered; those not started are not
  // made.
  for (HostJob& job : host_.Stop()) {
    --jobsOut_;
    job.connection->Answered(
        ErrorAnswer(http::status::service_unavailable, "the server is stopping; the call was not made"));
  }
  // Copied because Close takes a connection out of connections_ while the loop runs.
  const std::vector<Connection*> open(connections_.begin(), connections_.end());
  for (Connection* connection : open) connection->Shutdown();
  WaitForQuiet(Clock::now() + kShutdownGrace);
}

// The call in progress is waited for however long it takes; its answer then
// has the grace to be written.
void Server::WaitForQuiet(Clock::time_point deadline) {
  // While a job is out the deadline moves along with the clock, so the grace counts from about the
  // time its answer comes back.
  if (jobsOut_ != 0) deadline = std::max(deadline, Clock::now() + kShutdownGrace);
  if (connections_.empty() || Clock::now() >= deadline) {
    // Ends run() even with reads and writes pending, so a client that does not take its answer in
    // time cannot hold up the exit.
    io_.stop();
    return;
  }
  quietTimer_.expires_after(std::chrono::milliseconds(20));
  quietTimer_.async_wait([this, deadline](beast::error_code) { WaitForQuiet(deadline); });
}

// Runs the handlers until io_ stops. An exception leaves run() without stopping the context, so
// the loop enters it again, and the shutdown that Fail posted is carried out there.
void Server::RunIo() {
  for (;;) {
    try {
      io_.run();
      break;
    } catch (const std::exception& error) {
      // A handler that throws has lost its connection; the server stops.
      Fail(4, std::string("unexpected failure: ") + error.what());
    }
  }
  // In case the context ended before a shutdown began; what was not started
  // dies here with its connections.
  host_.Stop();
}

// Runs on the thread that is inside host_.Run. Exceptions become a 500 answer, since one that
// escaped would leave the client without an answer and the job still counted as out.
void Server::RunHostJob(HostJob& job) {
  Answer answer;
  try {
    answer = job.work(hostSide_);
  } catch (const std::exception& error) {
    answer = ErrorAnswer(http::status::internal_server_error, std::string("unexpected failure: ") + error.what());
  } catch (...) {
    answer = ErrorAnswer(http::status::internal_server_error, "unexpected failure: an exception of unknown type");
  }
  // The connection goes back with the answer, to die on its own thread.
  net::post(io_, [this, connection = std::move(job.connection), answer = std::move(answer)]() mutable {
    // Counted down here and not when the work ends, so that the count changes on the same thread
    // as in BeginShutdown, and WaitForQuiet regards the job as out until its answer is handed to
    // the connection.
    --jobsOut_;
    connection->Answered(std::move(answer));
  });
}

// Blocks until the shutdown is over. The signal wait and the first accept are only queued here;
// their handlers run once the I/O thread starts. The line on standard output is written before
// that, so a failed write throws with no thread to join. A client that connects as soon as it
// reads the line waits in the listen queue.
void Server::Run() {
  hostSide_.Start();
  signals_.add(SIGINT);
  signals_.add(SIGTERM);
  AwaitSignal();
  Accept();

  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/";
  JsonWriter line(false);
  line.BeginObject();
  line.Key("url");
  line.String(url);
  line.Key("token");
  line.String(token_);
  line.EndObject();
  const std::string text = line.Take() + '\n';
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    throw ServeError(4, std::string("cannot write the output: ") + std::strerror(errno));
  std::fprintf(stderr, "vornelink-host: serving %s at %s#token=%s (Ctrl-C stops)\n",
               trace_ != nullptr ? ("the trace " + trace_->name).c_str() : "the plug-in", url.c_str(), token_.c_str());

  std::thread io([this] { RunIo(); });
  // The calling thread becomes the host's thread and carries out the jobs until host_ is stopped,
  // by BeginShutdown or at the end of RunIo.
  host_.Run([this](HostJob& job) { RunHostJob(job); });
  // The I/O thread may still be writing the last answers within their grace, and it uses this
  // object until it ends.
  io.join();
}

}  // namespace VornelinkHost::Serving
