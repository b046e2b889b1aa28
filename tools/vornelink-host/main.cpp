// vornelink-host: loads the plug-in into the stand-in host and replays what
// a web client reports, printing what the host received.
//
// The command line and its options are CommandLine's; each command is its
// folder's (run, serve, inspect, diff), found through kEntries.
//
// Exit codes: 0 done (serve: stopped by a signal); 1 the session, or
// serve's --resolve or --record file, was rejected (nothing ran); 2 usage;
// 3 the plug-in could not be loaded or registered no factory; 4 a call
// failed or the output (help and version included, serve's record too)
// could not be written; the documents of the earlier calls are complete;
// 5 serve could not listen on its port. inspect's are serve's, 1 being a
// trace it cannot read; diff's are diff(1)'s: 0 the traces agree, 1 they
// differ, 2 trouble. Every failure is one message on standard error;
// standard output only ever holds complete documents.

#include <cstdio>
#include <exception>
#include <string>

#include "CommandLine.h"
#include "Commands.h"

#ifndef VORNELINK_VERSION
// Must be a string literal, because main joins it to the text around it at compile time.
#define VORNELINK_VERSION "unknown"
#endif

namespace {

using namespace VornelinkHost;

int HelpCommand(const CommandLine& line) { return Print(line.helpOf ? CommandHelp(*line.helpOf) : OverallHelp()); }

// Each command and its entry; CommandLine knows its name, operands and
// options.
constexpr struct {
  Command command;
  int (*entry)(const CommandLine& line);
} kEntries[] = {
    {Command::Run, RunCommand},         {Command::Info, InfoCommand}, {Command::Serve, ServeCommand},
    {Command::Inspect, InspectCommand}, {Command::Diff, DiffCommand}, {Command::Help, HelpCommand},
};

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  try {
    line = ParseArguments(argc, argv);
  } catch (const UsageError& error) {
    std::fprintf(stderr, "vornelink-host: %s\nTry 'vornelink-host --help'.\n", error.message.c_str());
    return 2;
  }
  if (line.help) return HelpCommand(line);
  if (line.version) return Print("vornelink-host " VORNELINK_VERSION "\n");
  try {
    for (const auto& entry : kEntries)
      if (entry.command == line.command->id) return entry.entry(line);
    return Fail(4, std::string("no entry for the command ") + line.command->name);
  } catch (const std::exception& error) {
    // Nothing is expected here; a message beats an abort.
    return Fail(4, std::string("unexpected failure: ") + error.what());
  }
}
