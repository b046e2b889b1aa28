#include "Server.h"

#include <csignal>
#include <memory>

#include "Connections.h"
#include "Record.h"

namespace VornelinkHost {

using Serving::Factory;
using Serving::Server;

void Serve(const ServeOptions& options, const Session& settings, Factory& factory) {
  // A record that outgrows the file size limit fails its write with EFBIG,
  // which stops the server with a message, rather than killing it mid-write.
  std::signal(SIGXFSZ, SIG_IGN);
  std::unique_ptr<Server> server;
  try {
    server = std::make_unique<Server>(options, settings, factory);
  } catch (const RecordError& error) {
    throw ServeError(1, error.what());
  }
  server->Run();
  if (server->ExitCode() != 0) throw ServeError(server->ExitCode(), server->FailureMessage());
}

}  // namespace VornelinkHost
