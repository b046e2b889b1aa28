// Each command's help, made from the one table of options: it lists the
// options the command takes, each with its default from the table, and no
// other; `help CMD` is `CMD --help`.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandLine.h"
#include "tools/Process.h"

namespace VornelinkHostTest {
namespace {

using VornelinkHost::Commands;
using VornelinkHost::CommandRow;
using VornelinkHost::Of;
using VornelinkHost::OptionRow;

const std::string kHost = VORNELINK_HOST_PATH;

// The text with every run of blanks and newlines as one space, so that a
// phrase reads the same wherever the help wraps it.
std::string Flattened(const std::string& text) {
  std::string flat;
  for (const char c : text) {
    const bool blank = c == ' ' || c == '\n';
    if (blank && (flat.empty() || flat.back() == ' ')) continue;
    flat += blank ? ' ' : c;
  }
  return flat;
}

// The help's entry for --name: from its label to the next option's label.
std::string EntryOf(const std::string& help, const std::string& name) {
  const std::size_t at = help.find("--" + name + (help.find("--" + name + "=") != std::string::npos ? "=" : " "));
  if (at == std::string::npos) return "";
  const std::size_t next = help.find("\n  -", at);
  return Flattened(help.substr(at, next == std::string::npos ? std::string::npos : next - at));
}

class CommandHelp : public testing::Test {
 protected:
  ProcessResult Run(const std::vector<std::string>& args) { return RunProcess(kHost, args, "", scratch_.Path()); }
  ScratchFolder scratch_;
};

TEST_F(CommandHelp, ListsTheOptionsOfItsCommandWithTheirDefaults) {
  for (const CommandRow& command : Commands()) {
    if (command.id == VornelinkHost::Command::Help) continue;
    SCOPED_TRACE(command.name);
    const ProcessResult help = Run({command.name, "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out.rfind(std::string("Usage: vornelink-host ") + command.name + " [OPTION]...", 0), 0u)
        << help.out;
    for (const OptionRow& option : VornelinkHost::Options()) {
      SCOPED_TRACE(option.name);
      const std::string entry = EntryOf(help.out, option.name);
      if (!(option.commands & Of(command.id))) {
        EXPECT_EQ(entry, "") << help.out;
        continue;
      }
      ASSERT_NE(entry, "") << help.out;
      if (option.defaultText != nullptr) {
        EXPECT_NE(entry.find("(default " + option.defaultText()), entry.npos) << entry;
      }
    }
  }
}

TEST_F(CommandHelp, OverallHelpListsEveryOptionWithItsDefault) {
  const ProcessResult help = Run({"--help"});
  ASSERT_EQ(help.exitCode, 0) << help.err;
  for (const OptionRow& option : VornelinkHost::Options()) {
    SCOPED_TRACE(option.name);
    const std::string entry = EntryOf(help.out, option.name);
    ASSERT_NE(entry, "");
    if (option.defaultText != nullptr) {
      EXPECT_NE(entry.find("(default " + option.defaultText()), entry.npos) << entry;
    }
  }
}

TEST_F(CommandHelp, ServeShowsServesOptionsOnly) {
  const ProcessResult serve = Run({"serve", "--help"});
  ASSERT_EQ(serve.exitCode, 0) << serve.err;
  EXPECT_NE(serve.out.find("--port=N"), std::string::npos) << serve.out;
  EXPECT_NE(serve.out.find("(default 8765;"), std::string::npos) << serve.out;
  EXPECT_NE(serve.out.find("--record=FILE"), std::string::npos) << serve.out;
  for (const char* other : {"--echo", "--times", "--pretty", "--ignore", "Session file", "Exit status"})
    EXPECT_EQ(serve.out.find(other), std::string::npos) << other;
  const ProcessResult inspect = Run({"inspect", "--help"});
  EXPECT_NE(inspect.out.find("--port=N"), std::string::npos) << inspect.out;
  EXPECT_EQ(inspect.out.find("--record"), std::string::npos) << inspect.out;
  EXPECT_EQ(inspect.out.find("--plugin"), std::string::npos) << inspect.out;
}

TEST_F(CommandHelp, HelpCommandIsCommandHelp) {
  const ProcessResult overall = Run({"--help"});
  for (const CommandRow& command : Commands()) {
    SCOPED_TRACE(command.name);
    const ProcessResult asked = Run({"help", command.name});
    const ProcessResult given = Run({command.name, "--help"});
    EXPECT_EQ(asked.exitCode, 0);
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(asked.out, given.out);
    // Only help's own help is the overall one.
    EXPECT_EQ(asked.out == overall.out, command.id == VornelinkHost::Command::Help);
  }
  EXPECT_EQ(Run({"help"}).out, overall.out);
}

TEST_F(CommandHelp, HelpRefusesWhatIsNoCommand) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  const std::vector<Case> cases = {
      {{"help", "replay"}, "unknown command replay"},
      {{"help", "run", "serve"}, "help takes one command, got serve as well"},
      {{"help", "run", "--pretty"}, "--pretty is not an option of help"},
  };
  for (const Case& c : cases) {
    const ProcessResult result = Run(c.args);
    SCOPED_TRACE(result.err);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("vornelink-host: ") + c.message + "\nTry 'vornelink-host --help'.\n");
  }
}

}  // namespace
}  // namespace VornelinkHostTest
