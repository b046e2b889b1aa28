#pragma once

// The commands' entry functions, each in its command's folder, and what
// they share: how a failure is told, how output is written, the plug-in.

#include <optional>
#include <string>
#include <string_view>

#include "CommandLine.h"
#include "Plugin.h"

namespace VornelinkHost {

int RunCommand(const CommandLine& line);      // run/Run.cpp
int InfoCommand(const CommandLine& line);     // run/Run.cpp
int ServeCommand(const CommandLine& line);    // serve/ServeCommand.cpp
int InspectCommand(const CommandLine& line);  // inspect/Inspect.cpp
int DiffCommand(const CommandLine& line);     // diff/DiffCommand.cpp

// Writes "vornelink-host: message" on standard error; returns code.
int Fail(int code, const std::string& message);

// Writes text on standard output: 0, or 4 once the failure is told.
int Print(std::string_view text);

// The plug-in that line names, or nothing once the failure is told.
std::optional<LoadedPlugin> LoadNamedPlugin(const CommandLine& line);

}  // namespace VornelinkHost
