// vornelink-host run and info: a session replayed on the plug-in, and what
// the plug-in registered.

#include <chrono>
#include <cstdio>
#include <string>
#include <utility>

#include "Commands.h"
#include "Replay.h"
#include "Session.h"

namespace VornelinkHost {

namespace {

// The process's peak resident bytes as the system counts them (VmHWM, which
// leaves out what the program that started this one had); -1 where unknown.
long long PeakResidentBytes() {
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return -1;
  long long kilobytes = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %lld kB", &kilobytes) == 1) break;
  std::fclose(status);
  return kilobytes < 0 ? -1 : kilobytes * 1024;
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int RunCommand(const CommandLine& line) {
  const auto start = std::chrono::steady_clock::now();
  // The whole session is checked before the plug-in is even loaded.
  Session session;
  try {
    session = ReadSession(line.session);
  } catch (const SessionError& error) {
    return Fail(1, error.what());
  }
  const double readSeconds = SecondsSince(start);

  const std::optional<LoadedPlugin> plugin = LoadNamedPlugin(line);
  if (!plugin) return 3;

  try {
    Replay(std::move(session), *plugin->factory, line.pretty, stdout,
                          line.echo ? LineDetail::Echoed : LineDetail::Failed);
  } catch (const ReplayError& error) {
    return Fail(4, error.what());
  }
  if (line.times) {
    const double callSeconds = std::chrono::duration<double>(TakeCallTime()).count();
    const double runSeconds = SecondsSince(start);
    const long long peak = PeakResidentBytes();
    const std::string peakText = peak < 0 ? "null" : std::to_string(peak);
    std::fprintf(stderr, "{\"readSeconds\":%.6f,\"callSeconds\":%.6f,\"runSeconds\":%.6f,\"peakBytes\":%s}\n",
                 readSeconds, callSeconds, runSeconds, peakText.c_str());
  }
  return 0;
}

int InfoCommand(const CommandLine& line) {
  const std::optional<LoadedPlugin> plugin = LoadNamedPlugin(line);
  if (!plugin) return 3;
  return Print(DescribePlugin(*plugin, line.pretty));
}

}  // namespace VornelinkHost
