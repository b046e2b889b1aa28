#pragma once

// serve's host thread: the queue of jobs it runs one at a time, and what it
// owns (the factory, the server's settings, the record, the call numbers).
// Only this thread calls the factory.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "Http.h"
#include "Record.h"
#include "Replay.h"
#include "SessionReaders.h"

namespace VornelinkHost::Serving {

// How request bodies are named in messages, where `run` names its file.
constexpr std::string_view kBodyName = "request body";

// Jobs run one at a time, in the order they were posted, on the thread that
// calls Run.
template <class Job>
class HostQueue {
 public:
  // False once stopped: the job was not taken.
  bool Post(Job job) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_) return false;
    jobs_.push_back(std::move(job));
    ready_.notify_one();
    return true;
  }

  // Hands each job to execute; returns once Stop has been called and the
  // job running then is done.
  template <class Execute>
  void Run(Execute execute) {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [this] { return stopped_ || !jobs_.empty(); });
        if (stopped_) return;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      execute(job);
    }
  }

  // Takes no more jobs and hands back those not started, for the caller to
  // destroy on its own thread.
  std::deque<Job> Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    ready_.notify_all();
    return std::move(jobs_);
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool stopped_ = false;
};

// What the host thread owns: the factory, the server's settings, the
// record and the call numbers.
class HostSide {
 public:
  using Publisher = std::function<void(std::shared_ptr<const TraceEvent>)>;
  using Fatal = std::function<void(int exitCode, const std::string& message)>;

  HostSide(Factory& factory, Session settings, Publisher publish, Fatal fatal)
      : factory_(factory), settings_(std::move(settings)), publish_(std::move(publish)), fatal_(std::move(fatal)) {}

  // Before the host thread starts.
  void Record(const std::string& path) { record_ = std::make_unique<SessionRecord>(path, settings_); }
  void Start() { Configure(settings_); }

  // One call with the server's settings: recorded, numbered, made, and its
  // line published to the event stream.
  Answer Calls(const std::string& body) {
    Call call;
    try {
      call = ParseCall(body, kBodyName);
    } catch (const SessionError& error) {
      return ErrorAnswer(http::status::bad_request, error.what());
    }
    if (record_) {
      // Recorded before it is made, so that a call that ends the process is
      // in the record.
      try {
        record_->Append(call);
      } catch (const RecordError& error) {
        fatal_(4, error.what());
        return ErrorAnswer(http::status::internal_server_error, error.what());
      }
    }
    const std::size_t number = next_++;
    CallLines lines;
    try {
      lines = ReplayCallTwice(factory_, call, number);
    } catch (const ReplayError& error) {
      // The number is taken; the stream says why it has no line.
      JsonWriter failure(false);
      failure.BeginObject();
      failure.Key("call");
      failure.Unsigned(number);
      failure.Key("error");
      failure.String(error.what());
      failure.EndObject();
      Publish(number, "failure", failure.Take());
      return ErrorAnswer(http::status::internal_server_error, error.what());
    }
    // The stream carries every read and the call itself.
    Publish(number, "", lines.echoed);
    return JsonAnswer(http::status::ok, lines.line + '\n');
  }

  // A self-contained session: its lines as `run` prints them, a failed
  // call's message as a last line. The server's settings are restored. As in
  // `run`, the body is freed once read and each call's input once made.
  Answer Run(std::string body) {
    Session session;
    try {
      const std::size_t size = body.size();
      if (body.capacity() - size >= SessionReaders::kPadding) {
        body.append(SessionReaders::kPadding, '\0');
        session = ParseSessionInPlace(std::string_view(body.data(), size), kBodyName);
      } else {
        session = ParseSession(body, kBodyName);
      }
    } catch (const SessionError& error) {
      return ErrorAnswer(http::status::bad_request, error.what());
    }
    std::string().swap(body);
    std::string out;
    try {
      Replay(std::move(session), factory_, false, [&out](std::string_view line) { out += line; });
    } catch (const ReplayError& error) {
      out += ErrorDocument(error.what());
    }
    Configure(settings_);
    return Answer{http::status::ok, "application/x-ndjson", std::move(out), {}};
  }

 private:
  void Publish(std::size_t number, std::string_view kind, std::string_view data) {
    publish_(MakeTraceEvent(number, kind, data));
  }

  Factory& factory_;
  const Session settings_;
  std::unique_ptr<SessionRecord> record_;
  Publisher publish_;
  Fatal fatal_;
  std::size_t next_ = 0;
};

}  // namespace VornelinkHost::Serving
