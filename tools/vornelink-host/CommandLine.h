#pragma once

// vornelink-host's command line: the commands, their options as one table
// (option, the commands that take it, default, help text), and the parser and
// the help made from it. A new option is one row of kOptions in
// CommandLine.cpp, with a member of CommandLine when it holds a value.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Diff.h"
#include "ServeOptions.h"

namespace VornelinkHost {

enum class Command : unsigned { Run, Info, Serve, Inspect, Diff, Help };

struct CommandLine;

// A command as its help and its operands' check know it.
struct CommandRow {
  Command id;
  const char* name;
  const char* operands;        // as in its usage line
  const char* listedOperands;  // as the overall help's list of commands names them
  const char* summary;   // one paragraph, as the overall help lists it
  // Takes the operands after the command's name, or throws UsageError.
  void (*takeOperands)(const std::vector<std::string>& operands, CommandLine& line);
};

std::span<const CommandRow> Commands();
const CommandRow* FindCommand(std::string_view name);

constexpr unsigned Of(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned kAllCommands = Of(Command::Run) | Of(Command::Info) | Of(Command::Serve) |
                                  Of(Command::Inspect) | Of(Command::Diff) | Of(Command::Help);

// What a command line asks for.
struct CommandLine {
  const CommandRow* command = nullptr;  // null: the overall help or the version
  bool help = false;
  const CommandRow* helpOf = nullptr;  // null: the overall help
  bool version = false;
  std::string session;
  std::optional<std::string> plugin;
  bool pretty = false;
  bool echo = false;
  bool times = false;
  std::vector<MemberPath> ignore;
  std::string traceA, traceB;  // inspect's is traceA
  ServeOptions serve;
};

struct UsageError {
  std::string message;
};

// Where an option is listed in the overall help.
enum class OptionSection { General, Serve };

// One option. The default, when it has one, is the text of the value that
// CommandLine starts with, so help cannot tell another.
struct OptionRow {
  const char* name;       // long name, without the dashes
  char shortName;         // 0: none
  const char* valueName;  // null: takes no value
  unsigned commands;      // Of(...) of the commands that take it
  OptionSection section;
  std::string (*defaultText)();  // null: none to tell
  // "{default}" stands for defaultText().
  const char* help;
  // What an option given to a command that does not take it is told, after
  // its long name; "{command}" stands for that command. Null: " is not an
  // option of {command}".
  const char* refusal;
  // Stores value (null when the option takes none); throws UsageError.
  void (*apply)(CommandLine& line, const char* value);
};

std::span<const OptionRow> Options();

// Throws UsageError.
CommandLine ParseArguments(int argc, char** argv);

// The overall help, which help2man turns into the man page.
std::string OverallHelp();
// One command's usage, summary and options.
std::string CommandHelp(const CommandRow& command);

}  // namespace VornelinkHost
