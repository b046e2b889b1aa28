// vornelink-host: loads the plug-in into the stand-in host and replays what
// a web client reports, printing what the host received.
//
// Exit codes: 0 done; 1 the session was rejected (nothing ran); 2 usage;
// 3 the plug-in could not be loaded or registered no factory; 4 a call
// failed or the output could not be written (the lines of the earlier calls
// are complete). Every failure is one message on standard error; standard
// output only ever holds complete documents.

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Plugin.h"
#include "Replay.h"
#include "Session.h"

#ifndef VORNELINK_VERSION
#define VORNELINK_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage =
    "usage: vornelink-host run SESSION.json [--plugin PATH] [--pretty]\n"
    "       vornelink-host info [--plugin PATH] [--pretty]\n"
    "       vornelink-host --help | --version\n"
    "\n"
    "run    replays the calls of SESSION.json (- for standard input) on the plug-in's\n"
    "       factory and prints one JSON object per call: the calls the host services\n"
    "       received, the assertion reports and the providers that came back.\n"
    "info   prints the plug-in's path, the names registered with the callback and\n"
    "       localisation registrants, and the contracts library's type names.\n"
    "\n"
    "--plugin PATH  the plug-in to load (default: libvornelink.so beside this program,\n"
    "               or in the library folder of its installation)\n"
    "--pretty       indent the output\n"
    "\n"
    "Session: {\"checkingLevel\": N, \"resolve\": {UID: IDENTIFIER, ...},\n"
    "          \"failServicePointAt\": N, \"calls\": [CALL, ...]}; only \"calls\" is required.\n"
    "CALL: {\"op\": \"CreateKindAEvents\" or \"CreateKindCEvents\", \"objects\": [REF, ...]}\n"
    "      {\"op\": \"CreateKindBEvents\", \"code\": 0..4294967295, \"objects\": [REF, ...]}\n"
    "      {\"op\": \"CreateSelectionEvents\", \"first\": [REF, ...], \"second\": [REF, ...]}\n"
    "REF:  {\"type\": NAME, \"payload\": JSON text as a string, or an object or list}\n"
    "failServicePointAt makes the N-th host-service point from the first call throw.\n"
    "\n"
    "Exit codes: 0 done, 1 session rejected, 2 usage, 3 plug-in not loaded,\n"
    "4 a call failed (earlier calls were printed).\n";

struct Options {
  std::string command;
  std::string session;
  std::optional<std::string> plugin;
  bool pretty = false;
};

struct UsageError {
  std::string message;
};

Options ParseArguments(const std::vector<std::string_view>& args) {
  Options options;
  std::vector<std::string> operands;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--pretty") {
      options.pretty = true;
    } else if (arg == "--plugin" || arg.rfind("--plugin=", 0) == 0) {
      std::string value;
      if (arg == "--plugin") {
        if (i + 1 == args.size()) throw UsageError{"--plugin needs a path"};
        value = args[++i];
      } else {
        value = arg.substr(std::string_view("--plugin=").size());
      }
      if (value.empty()) throw UsageError{"--plugin needs a path"};
      options.plugin = std::move(value);
    } else if (arg.size() > 1 && arg[0] == '-') {
      throw UsageError{"unknown option " + std::string(arg)};
    } else {
      operands.emplace_back(arg);
    }
  }
  if (operands.empty()) throw UsageError{"no command given"};
  options.command = operands[0];
  if (options.command == "run") {
    if (operands.size() < 2) throw UsageError{"run needs a session file (or - for standard input)"};
    if (operands.size() > 2) throw UsageError{"run takes one session file, got " + operands[2] + " as well"};
    options.session = operands[1];
  } else if (options.command == "info") {
    if (operands.size() > 1) throw UsageError{"info takes no operand, got " + operands[1]};
  } else {
    throw UsageError{"unknown command " + options.command};
  }
  return options;
}

int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "vornelink-host: %s\n", message.c_str());
  return code;
}

int Run(const Options& options) {
  // The whole session is checked before the plug-in is even loaded.
  VornelinkHost::Session session;
  try {
    session = VornelinkHost::ReadSession(options.session);
  } catch (const VornelinkHost::SessionError& error) {
    return Fail(1, error.what());
  }

  VornelinkHost::LoadedPlugin plugin;
  try {
    plugin = VornelinkHost::LoadPlugin(options.plugin ? *options.plugin : VornelinkHost::DefaultPluginPath());
  } catch (const VornelinkHost::PluginError& error) {
    return Fail(3, error.what());
  }

  try {
    VornelinkHost::Replay(session, *plugin.factory, options.pretty, stdout);
  } catch (const VornelinkHost::ReplayError& error) {
    return Fail(4, error.what());
  }
  return 0;
}

int Info(const Options& options) {
  VornelinkHost::LoadedPlugin plugin;
  try {
    plugin = VornelinkHost::LoadPlugin(options.plugin ? *options.plugin : VornelinkHost::DefaultPluginPath());
  } catch (const VornelinkHost::PluginError& error) {
    return Fail(3, error.what());
  }
  const std::string text = VornelinkHost::DescribePlugin(plugin, options.pretty);
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return Fail(4, "cannot write the output");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  for (const std::string_view arg : args) {
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("vornelink-host %s\n", VORNELINK_VERSION);
      return 0;
    }
  }
  Options options;
  try {
    options = ParseArguments(args);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "vornelink-host: %s\nTry 'vornelink-host --help'.\n", error.message.c_str());
    return 2;
  }
  try {
    return options.command == "run" ? Run(options) : Info(options);
  } catch (const std::exception& error) {
    // Nothing is expected here; a message beats an abort.
    return Fail(4, std::string("unexpected failure: ") + error.what());
  }
}
