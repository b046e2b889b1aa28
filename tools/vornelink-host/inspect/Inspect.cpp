// vornelink-host inspect: a recorded trace served as serve serves the
// plug-in's calls, with no plug-in loaded.

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "Connections.h"
#include "Diff.h"
#include "Server.h"

namespace VornelinkHost {

using Serving::Factory;
using Serving::InspectedTrace;
using Serving::MakeTraceEvent;
using Serving::Server;

// Builds one event for each line and preloads them into a Server, then blocks in Run until the
// server stops. Each line ends up both in trace.text and in its event, so lines is taken by value
// and emptied on the way. A run that ended with a nonzero exit code comes back as a ServeError.
void Inspect(const ServeOptions& options, const std::string& name, std::vector<std::string> lines) {
  using Orvik::PDM::Tovix::Interop::ObjectRefList;
  using Orvik::PDM::Tovix::Interop::ProviderList;
  // No plug-in is loaded: the server offers no route to calls, so this
  // factory is never called.
  class NoPlugin final : public Factory {
    void CreateKindAEvents(const ObjectRefList&, ProviderList&) override {}
    void CreateKindBEvents(const ObjectRefList&, std::uint32_t, ProviderList&) override {}
    void CreateKindCEvents(const ObjectRefList&, ProviderList&) override {}
    void CreateSelectionEvents(const ObjectRefList&, const ObjectRefList&, ProviderList&) override {}
  } noPlugin;
  InspectedTrace trace{name, {}, {}};
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Percent-encodes each byte outside letters, digits, '.', '-' and '_': a space, 0x20, gives %20
  // from its high half 2 and its low half 0. The unsigned cast comes first because a negative char
  // is no valid argument to isalnum and would index kHex out of range.
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || c == '.' || c == '-' || c == '_') {
      trace.encodedName += c;
    } else {
      trace.encodedName += '%';
      trace.encodedName += kHex[byte >> 4];
      trace.encodedName += kHex[byte & 15];
    }
  }
  std::vector<std::shared_ptr<const TraceEvent>> events;
  std::size_t bytes = 0;
  for (std::size_t number = 0; number < lines.size(); ++number) {
    trace.text += lines[number];
    trace.text += '\n';
    events.push_back(MakeTraceEvent(number, "", lines[number]));
    // Swapping with an empty string gives the line's memory back at once, where clear() could keep
    // its capacity.
    std::string().swap(lines[number]);
    bytes += Charge(*events.back());
  }
  // The whole trace stays on the stream.
  ServeOptions inspecting = options;
  // Charges of 100, 250 and 50 add up to 400, so a traceBacklog of 300 is raised to 400 and one of
  // 1000 stays.
  inspecting.traceBacklog = std::max(options.traceBacklog, bytes);
  Server server(inspecting, Session{}, noPlugin, &trace);
  for (auto& event : events) server.Preload(std::move(event));
  server.Run();
  if (server.ExitCode() != 0) throw ServeError(server.ExitCode(), server.FailureMessage());
}

int InspectCommand(const CommandLine& line) {
  std::vector<std::string> lines;
  try {
    lines = ReadTraceLines(line.traceA);
  } catch (const DiffError& error) {
    return Fail(1, error.what());
  }
  const std::string name =
      line.traceA == "-" ? "from standard input" : std::filesystem::path(line.traceA).filename().string();
  try {
    VornelinkHost::Inspect(line.serve, name, std::move(lines));
  } catch (const ServeError& error) {
    return Fail(error.ExitCode(), error.what());
  }
  return 0;
}

}  // namespace VornelinkHost
