#include "Server.h"

#include <memory>

#include "Connections.h"
#include "Record.h"

namespace VornelinkHost {

using Serving::Factory;
using Serving::Server;

void Serve(const ServeOptions& options, const Session& settings, Factory& factory) {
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
