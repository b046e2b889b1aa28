/*
 * Gives the commands one way to tell failures: Fail writes the message and hands back the exit
 * code, and Print and LoadNamedPlugin go through it.
 */
#include "Commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace VornelinkHost {

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "vornelink-host: %s\n", message.c_str());
  return code;
}

int Print(std::string_view text) {
  // A buffered write may fail only when flushed, so both results count.
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return Fail(4, std::string("cannot write the output: ") + std::strerror(errno));
  return 0;
}

std::optional<LoadedPlugin> LoadNamedPlugin(const CommandLine& line) {
  try {
    return LoadPlugin(line.plugin ? *line.plugin : DefaultPluginPath());
  } catch (const PluginError& error) {
    Fail(3, error.what());
    return std::nullopt;
  }
}

}  // namespace VornelinkHost
