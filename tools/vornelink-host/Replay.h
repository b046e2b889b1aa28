#pragma once

// Replays a session's calls on the plug-in's factory and reports, per call,
// what the stand-in host received and the providers that came back.

#include <cstdio>
#include <stdexcept>
#include <string>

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
// the session, then makes its calls in order, each with an empty provider
// list, writing one JSON document per call to out (one line each unless
// pretty). A call's document is written only once it is complete.
// Throws ReplayError.
void Replay(const Session& session, Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory, bool pretty,
            std::FILE* out);

// The plug-in's path, the names registered with the callback and the
// localisation registrants, and the contracts library's three type names.
std::string DescribePlugin(const LoadedPlugin& plugin, bool pretty);

}  // namespace VornelinkHost
