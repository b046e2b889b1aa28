#pragma once

// The replay core of every command: sets the stand-in host up as a session
// asks, makes calls on the plug-in's factory and reports, per call, what the
// stand-in host received and the providers that came back. The commands
// differ only in where calls come from and where their lines go.
//
// Thread rules: the stand-in records what a call did per thread, so a call
// and the Configure before it must run on one thread, one call at a time.

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "IApplicationEventFactory.h"
#include "Plugin.h"
#include "Session.h"

namespace VornelinkHost {

// A call of the factory failed, or the output could not be written. The
// lines of the calls before it are complete on the output.
class ReplayError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Sets the checking level, the resolution table and the failure point of
// settings (its calls are not looked at; no failure point cancels one set
// before), turns the contracts library's record of reads on for the calling
// thread, and drops what the host recorded so far, which belongs to no call.
void Configure(const Session& settings);

// What a document tells after what the host received: "reads" and "notes",
// the reads only those that failed; echoed, every read, how long the call
// took ("durationMs") and then the call as given ("input"), so that the
// document alone can be replayed.
enum class LineDetail { Failed, Echoed };

// Makes one call with an empty provider list and returns its document
// (without a newline), numbered number, moving the call's texts into the
// lists the factory takes rather than copying them; call is left without
// references (echoed, it is copied first). On failure what the host
// recorded during the call is dropped, so the next call starts clean.
// Throws ReplayError ("call N (OP) failed: ...").
std::string ReplayCall(Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, Call&& call,
                       std::size_t number, bool pretty, LineDetail detail = LineDetail::Failed);

// One call's two compact documents: as `run` prints it, and echoed.
struct CallLines {
  std::string line;
  std::string echoed;
};
CallLines ReplayCallTwice(Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, const Call& call,
                          std::size_t number);

// Receives each line of a replay, newline included, once it is complete.
// May throw ReplayError, which ends the replay.
using LineSink = std::function<void(std::string_view line)>;

// Configures the stand-in for session, then makes its calls in order,
// numbered from 0, handing one document per call to sink (one line each
// unless pretty). Consumes the session: each call's references are moved to
// the factory and freed once it returns, so that a call's input is held
// once. Throws ReplayError.
void Replay(Session&& session, Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, bool pretty,
            const LineSink& sink, LineDetail detail = LineDetail::Failed);
// As above, writing the lines to out and flushing each.
void Replay(Session&& session, Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, bool pretty,
            std::FILE* out, LineDetail detail = LineDetail::Failed);

// Time spent inside the factory's calls on the calling thread since the
// last take.
std::chrono::nanoseconds TakeCallTime() noexcept;

// The plug-in's path, the factory's registered name (raw and demangled), the
// names registered with the callback and the localisation registrants, and
// the contracts library's three type names.
std::string DescribePlugin(const LoadedPlugin& plugin, bool pretty);

}  // namespace VornelinkHost
