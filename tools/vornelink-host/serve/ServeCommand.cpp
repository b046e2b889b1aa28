// vornelink-host serve: the configuration checked, the plug-in loaded, the
// server run.

#include "Commands.h"
#include "Server.h"

namespace VornelinkHost {

int ServeCommand(const CommandLine& line) {
  // The configuration is checked before the plug-in is even loaded.
  Session settings;
  try {
    settings = ReadServeSettings(line.serve);
  } catch (const SessionError& error) {
    return Fail(1, error.what());
  }

  const std::optional<LoadedPlugin> plugin = LoadNamedPlugin(line);
  if (!plugin) return 3;

  try {
    VornelinkHost::Serve(line.serve, settings, *plugin->factory);
  } catch (const ServeError& error) {
    return Fail(error.ExitCode(), error.what());
  }
  return 0;
}

}  // namespace VornelinkHost
