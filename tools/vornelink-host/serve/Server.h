#pragma once

// vornelink-host serve: the plug-in behind an HTTP server on the loopback
// interface, so that a web page or a script can make the host's calls.
//
// Threads: every call of the factory runs on the thread that called Serve,
// one at a time in the order the requests arrived, as the host's own thread
// would make them; one more thread does the network I/O. Serve returns when
// SIGINT or SIGTERM has come and the call in progress is finished.

#include <stdexcept>
#include <string>
#include <vector>

#include "IApplicationEventFactory.h"
#include "ServeOptions.h"
#include "Session.h"

namespace VornelinkHost {

// The server could not start or had to stop; exitCode is what the program
// returns (1 the record cannot be created, 4 it could not be written, 5 the
// port cannot be listened on).
class ServeError : public std::runtime_error {
 public:
  ServeError(int exitCode, const std::string& message) : std::runtime_error(message), exitCode_(exitCode) {}
  int ExitCode() const noexcept { return exitCode_; }

 private:
  int exitCode_;
};

// Serves until SIGINT or SIGTERM, then returns normally. Prints the address
// and token as one JSON line on standard output before serving, and a line
// for a person on standard error. Throws ServeError.
void Serve(const ServeOptions& options, const Session& settings,
           Orvik::PDM::Tovix::Interop::IApplicationEventFactory& factory);

// vornelink-host inspect: serves the page as Serve does, under the same
// rules, with a recorded trace in place of the plug-in: GET /api/trace
// streams its lines (numbered from 0), GET /api/trace-file answers them as
// one text, and there is no /api/calls or /api/run. name is the trace's,
// for a person. Throws ServeError.
void Inspect(const ServeOptions& options, const std::string& name, std::vector<std::string> lines);

}  // namespace VornelinkHost
