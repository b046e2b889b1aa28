#pragma once

// serve's network side: one Connection per socket and the Server that
// accepts them, runs the I/O thread and hands calls to the host thread.
//
// The HTTP layer is Boost.Beast's, after its example/http/server/async: one
// Connection per socket, reading a request, answering it, reading the next.
// Our code only checks, routes and answers.
//
// Thread rules: everything network-side (connections, the event stream's
// subscribers and log, the registry) lives on the I/O thread. The host
// thread runs HostJobs, one at a time, and touches only HostSide. A
// job owns its connection only to hand it back: it posts the connection and
// the answer to the I/O thread, so a connection always dies there.
//
// Bounds: a request header of kHeaderLimit bytes read within kHeaderTime, a
// body of maxBody (refused from its Content-Length before it is read),
// maxConnections sockets (the one idle longest makes room for a new one, else
// the one longest reading a request, else the new one is closed), a request
// read and an answer written within idleTimeout each, and the event stream's
// backlog (see TraceLog).

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "HostThread.h"
#include "Http.h"
#include "ServeOptions.h"
#include "StaticFiles.h"
#include "TraceLog.h"

namespace VornelinkHost::Serving {

using tcp = net::ip::tcp;

// Room for the cookies that other servers on localhost leave in a browser.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
// A request's header, once begun, arrives within this (or the idle timeout,
// if shorter): clients send it in one go, and one dribbled out would hold a
// connection for nothing.
constexpr auto kHeaderTime = std::chrono::seconds(10);
// A body of known length is read this much at a time.
constexpr std::size_t kBodyStep = 256 * 1024;
// A connection closed after its answer has this long, and this many bytes
// of a request it will not read, to go quiet before it is cut; cutting a
// socket with unread input would reset it and lose the answer.
constexpr auto kLingerTime = std::chrono::seconds(1);
constexpr std::size_t kLingerBytes = 4u << 20;
// How long a stopping server waits for answers under way (the call in
// progress is waited for, and its answer then has as long).
constexpr auto kShutdownGrace = std::chrono::seconds(2);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

// What inspect serves in place of the plug-in.
struct InspectedTrace {
  std::string name;
  std::string encodedName;  // percent-encoded, for a header
  std::string text;         // the lines, each with its newline
};

class Server;
class Connection;

// What a connection asks of the host thread, and whom to answer.
struct HostJob {
  std::shared_ptr<Connection> connection;
  std::function<Answer(HostSide&)> work;
};

class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Server& server, tcp::socket socket);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void Start() { AwaitRequest(); }
  // What the host thread made of the request.
  void Answered(Answer answer);
  // Closes the socket now; pending operations end with an error.
  void Close();
  // A stopping server closes what waits for input and lets answers finish.
  void Shutdown();

  // Waiting for a request's first byte, or lingering after the last answer:
  // what may make room for a new connection.
  bool Evictable() const noexcept { return state_ == State::Idle || state_ == State::Lingering; }
  Clock::time_point IdleSince() const noexcept { return idleSince_; }
  // Sending a request, since ReadingSince: what makes room when none is
  // idle, so that slow clients cannot hold every connection.
  bool Reading() const noexcept { return state_ == State::Reading; }
  Clock::time_point ReadingSince() const noexcept { return readingSince_; }

  // The event stream: the next event not yet fully written.
  std::size_t NextUnsent() const noexcept { return writingEvent_ ? cursor_ + 1 : cursor_; }
  void Pump();

 private:
  enum class State { Idle, Reading, AtHost, Writing, Tracing, Lingering, Closed };

  void AwaitRequest();
  void ReadHeader();
  void OnHeader(beast::error_code error);
  void ReadBody();
  void ReadBodyRest(std::size_t size);
  void OnBody(beast::error_code error);
  void Route();
  void ToHost(std::function<Answer(HostSide&)> work);
  void Send(Answer answer, bool keepAlive);
  void Linger();
  void Drain();
  void StartTrace(std::size_t since);
  void WatchTraceInput();
  // Refuses what the reading of a request ran into.
  void RefuseRead(beast::error_code error);

  Server& server_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  http::request<http::string_body> request_;
  std::string corsOrigin_;  // echoed in answers to a page of an allowed origin
  // Of the request being answered.
  unsigned version_ = 11;
  std::string target_;
  http::verb method_ = http::verb::unknown;
  State state_ = State::Idle;
  Clock::time_point idleSince_ = Clock::now();
  Clock::time_point readingSince_ = Clock::now();
  std::unique_ptr<http::response<http::string_body>> response_;  // being written
  std::size_t lingered_ = 0;
  char scratch_[4096];  // input read only to be dropped
  // The event stream.
  std::unique_ptr<http::response<http::empty_body>> traceHead_;
  std::unique_ptr<http::response_serializer<http::empty_body>> traceSerializer_;
  std::size_t cursor_ = 0;  // the event being written, or the next one
  std::shared_ptr<const TraceEvent> writingEvent_;
};

class Server {
 public:
  // With a trace, the server inspects it: its lines are the event stream
  // and /api/trace-file, and no call is made.
  Server(const ServeOptions& options, const Session& settings, Factory& factory,
         const InspectedTrace* trace = nullptr);

  // Serves until a signal; the calling thread becomes the host thread.
  void Run();

  // From any thread: stop serving, and exit with exitCode (0: a signal).
  void Fail(int exitCode, const std::string& message);

  // For connections, on the I/O thread.
  void Register(Connection* connection) { connections_.insert(connection); }
  void Unregister(Connection* connection) {
    connections_.erase(connection);
    subscribers_.erase(connection);
  }
  void Subscribe(Connection* connection) { subscribers_.insert(connection); }
  // Before Run: an event of the stream that no call made.
  void Preload(std::shared_ptr<const TraceEvent> event) { log_.Append(std::move(event)); }
  std::optional<Answer> Check(const http::request<http::string_body>& header, std::string& corsOrigin) const;
  Answer Preflight(const http::request<http::string_body>& header, Endpoint endpoint,
                   const std::string& corsOrigin) const;
  bool Post(HostJob job) {
    if (!host_.Post(std::move(job))) return false;
    ++jobsOut_;
    return true;
  }
  const ServeOptions& Options() const noexcept { return options_; }
  const StaticRoots& Roots() const noexcept { return roots_; }
  // The endpoints of this server: serve's, or inspect's.
  Endpoint Offered(Endpoint endpoint) const noexcept {
    if (trace_ != nullptr) return endpoint == Endpoint::Calls || endpoint == Endpoint::Run ? Endpoint::None : endpoint;
    return endpoint == Endpoint::TraceFile ? Endpoint::None : endpoint;
  }
  Answer TraceFile() const {
    Answer answer{http::status::ok, "application/x-ndjson; charset=utf-8", trace_->text, {}};
    answer.fields.emplace_back("Content-Disposition", "inline; filename*=UTF-8''" + trace_->encodedName);
    return answer;
  }
  const TraceLog& Log() const noexcept { return log_; }
  bool Stopping() const noexcept { return stopping_; }

  int ExitCode() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return exitCode_;
  }
  std::string FailureMessage() const {
    std::lock_guard<std::mutex> lock(failureMutex_);
    return failure_;
  }

 private:
  void Accept();
  void Admit(tcp::socket socket);
  void PublishEvent(std::shared_ptr<const TraceEvent> event);
  void AwaitSignal();
  void BeginShutdown();
  void WaitForQuiet(Clock::time_point deadline);
  void RunIo();
  void RunHostJob(HostJob& job);

  const ServeOptions options_;
  const InspectedTrace* trace_;
  const StaticRoots roots_;
  const std::string token_;
  std::uint16_t port_ = 0;
  std::string ownOrigins_[2];
  std::string hosts_[2];

  // Declared before io_: handlers that the context destroys at the end
  // release connections, which unregister here.
  std::set<Connection*> connections_;
  std::set<Connection*> subscribers_;
  TraceLog log_;
  HostQueue<HostJob> host_;
  HostSide hostSide_;
  bool stopping_ = false;
  std::size_t jobsOut_ = 0;  // posted to the host thread and not yet answered

  mutable std::mutex failureMutex_;
  int exitCode_ = 0;
  std::string failure_;

  net::io_context io_{1};
  tcp::acceptor acceptor_{io_};
  net::signal_set signals_{io_};
  net::steady_timer acceptTimer_{io_};
  net::steady_timer quietTimer_{io_};
};

}  // namespace VornelinkHost::Serving
