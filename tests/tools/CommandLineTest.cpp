// The command line as the parser reads it: which command takes which
// operands and options, what each refusal says, and the help's layout
// (79 columns, the commands' and options' columns, the defaults that a
// fresh ServeOptions holds).

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CommandLine.h"

namespace VornelinkHostTest {
namespace {

using VornelinkHost::CommandLine;
using VornelinkHost::ServeOptions;
using VornelinkHost::UsageError;

// The outcome of a command line: the usage error's message, or nothing.
std::optional<std::string> Refusal(std::vector<std::string> args, CommandLine* parsed = nullptr) {
  args.insert(args.begin(), "vornelink-host");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  try {
    CommandLine line = VornelinkHost::ParseArguments(static_cast<int>(args.size()), argv.data());
    if (parsed != nullptr) *parsed = line;
    return std::nullopt;
  } catch (const UsageError& error) {
    return error.message;
  }
}

TEST(CommandLine, EachCommandTakesItsOperandsAndOptionsOnly) {
  struct Case {
    std::vector<std::string> args;
    const char* refusal;  // null: taken
  };
  const std::vector<Case> cases = {
      {{"inspect", "t.jsonl"}, nullptr},
      {{"inspect", "a.jsonl", "b.jsonl"}, "inspect takes one trace file, got b.jsonl as well"},
      {{"inspect"}, "inspect needs a trace file (or - for standard input)"},
      {{"diff", "a"}, "diff needs two trace files"},
      {{"diff", "a", "b", "c"}, "diff needs two trace files"},
      {{"serve", "x"}, "serve takes no operand, got x"},
      {{"info", "--pretty"}, nullptr},
      {{"run", "s", "--ignore", "reads"}, "--ignore is an option of diff only"},
      {{"serve", "--ignore", "reads"}, "--ignore is an option of diff only"},
      {{"diff", "a", "b", "--pretty"}, "--pretty is not an option of diff"},
      {{"diff", "a", "b", "--plugin", "p.so"}, "--plugin is not an option of diff: it loads no plug-in"},
      {{"inspect", "t", "--plugin", "p.so"}, "--plugin is not an option of inspect: it loads no plug-in"},
      // What inspect shares with serve, and what it does not.
      {{"inspect", "t", "--port", "0", "--allow-origin", "http://127.0.0.1:9", "--idle-timeout", "5",
        "--max-connections", "3"},
       nullptr},
      {{"inspect", "t", "--record", "r.json"}, "--record is an option of serve only"},
      {{"inspect", "t", "--max-body", "10"}, "--max-body is an option of serve only"},
      {{"inspect", "t", "--checking-level", "1"}, "--checking-level is an option of serve only"},
      {{"run", "s", "--port", "0"}, "--port is an option of serve only"},
      // getopt_long's refusals, in our words.
      {{"serve", "--ma=1"}, "ambiguous option --ma (--max-body, --max-connections)"},
      {{"serve", "--port"}, "--port needs a value"},
      {{"run", "s", "--echo=1"}, "--echo takes no value"},
      {{"run", "s", "--ech"}, nullptr},
      {{"run", "s", "--e=1"}, "--echo takes no value"},
      {{"run", "s", "-q"}, "unknown option -q"},
      {{}, "no command given"},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += ' ' + arg;
    SCOPED_TRACE(shown);
    const std::optional<std::string> refusal = Refusal(c.args);
    if (c.refusal == nullptr)
      EXPECT_EQ(refusal, std::nullopt);
    else
      EXPECT_EQ(refusal, std::optional<std::string>(c.refusal));
  }
}

TEST(CommandLine, OperandsAndValuesLandWhereTheyBelong) {
  CommandLine line;
  ASSERT_EQ(Refusal({"--ignore", "reads", "diff", "a.jsonl", "--ignore=host[*].uids", "--", "-b"}, &line),
            std::nullopt);
  EXPECT_EQ(line.traceA, "a.jsonl");
  EXPECT_EQ(line.traceB, "-b");
  ASSERT_EQ(line.ignore.size(), 2u);
  EXPECT_EQ(VornelinkHost::PathText(line.ignore[1]), "host[*].uids");

  ASSERT_EQ(Refusal({"run", "--", "-"}, &line), std::nullopt);
  EXPECT_EQ(line.session, "-");

  // Help tells of the command named before it, whatever follows.
  ASSERT_EQ(Refusal({"inspect", "--help", "--no-such"}, &line), std::nullopt);
  EXPECT_TRUE(line.help);
  ASSERT_NE(line.helpOf, nullptr);
  EXPECT_STREQ(line.helpOf->name, "inspect");
  ASSERT_EQ(Refusal({"-h"}, &line), std::nullopt);
  EXPECT_TRUE(line.help);
  EXPECT_EQ(line.helpOf, nullptr);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    lines.push_back(text.substr(at, end - at));
    at = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::vector<std::pair<std::string, std::string>> EveryHelp() {
  std::vector<std::pair<std::string, std::string>> helps = {{"overall", VornelinkHost::OverallHelp()}};
  for (const VornelinkHost::CommandRow& command : VornelinkHost::Commands())
    helps.emplace_back(command.name, VornelinkHost::CommandHelp(command));
  return helps;
}

TEST(CommandLine, HelpKeepsToSeventyNineColumns) {
  // The longest word that must wrap: a line may end at column 79 but no
  // further; man pages and terminals of 80 columns show it whole.
  std::size_t widest = 0;
  for (const auto& [name, help] : EveryHelp()) {
    SCOPED_TRACE(name);
    for (const std::string& line : Lines(help)) {
      EXPECT_LE(line.size(), 79u) << line;
      EXPECT_TRUE(line.empty() || line.back() != ' ') << '"' << line << '"';
      widest = std::max(widest, line.size());
    }
  }
  // The wrapping fills lines: some reach the last columns.
  EXPECT_GE(widest, 76u);
}

// The line of help that starts with start (after its indent), or "".
std::string LineStarting(const std::string& help, const std::string& start) {
  for (const std::string& line : Lines(help))
    if (line.rfind(start, 0) == 0) return line;
  return "";
}

TEST(CommandLine, HelpColumnsLeaveTwoSpacesAtLeast) {
  const std::string overall = VornelinkHost::OverallHelp();
  // Commands: text at column 16, or two spaces after a longer label.
  for (const char* label : {"  run SESSION", "  info", "  serve", "  inspect TRACE", "  diff A B", "  help [COMMAND]"}) {
    SCOPED_TRACE(label);
    const std::string line = LineStarting(overall, std::string(label) + ' ');
    ASSERT_NE(line, "");
    const std::size_t text = line.find_first_not_of(' ', std::string(label).size());
    EXPECT_EQ(text, std::max<std::size_t>(16, std::string(label).size() + 2)) << line;
  }
  // Options: run's at column 21, serve's (and so inspect's) at 28.
  const VornelinkHost::CommandRow& run = *VornelinkHost::FindCommand("run");
  const VornelinkHost::CommandRow& inspect = *VornelinkHost::FindCommand("inspect");
  EXPECT_EQ(LineStarting(VornelinkHost::CommandHelp(run), "      --plugin=PATH").find("the plug-in"), 21u);
  EXPECT_EQ(LineStarting(VornelinkHost::CommandHelp(inspect), "      --port=N").find("listen"), 28u);
  EXPECT_EQ(LineStarting(overall, "      --idle-timeout=SECONDS").find("close"), 30u);
}

TEST(CommandLine, HelpSaysWhichCommandsAnOptionBelongsTo) {
  const std::string overall = VornelinkHost::OverallHelp();
  // The general options' text starts at column 21.
  for (const auto& [label, text] : std::vector<std::pair<std::string, std::string>>{
           {"      --echo", "run: list every read"}, {"      --times", "run: once done"},
           {"      --ignore=PATH", "diff: leave out"}, {"      --plugin=PATH", "the plug-in to load"}}) {
    EXPECT_NE(LineStarting(overall, label + std::string(21 - label.size(), ' ') + text), "") << label;
  }
  // The section's title on one line, then which of its options inspect takes.
  EXPECT_NE(overall.find("\nOptions of serve:\n  inspect takes --port, --allow-origin, --idle-timeout and "
                         "--max-connections\n  too.\n"),
            std::string::npos)
      << overall;
  // Each command's help ends with "--", and names its operands.
  for (const VornelinkHost::CommandRow& command : VornelinkHost::Commands()) {
    if (command.id == VornelinkHost::Command::Help) continue;
    SCOPED_TRACE(command.name);
    const std::string help = VornelinkHost::CommandHelp(command);
    const std::vector<std::string> lines = Lines(help);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back().rfind("  --  ", 0), 0u) << lines.back();
    EXPECT_NE(lines.back().find("end the options; what follows are operands"), std::string::npos);
  }
  EXPECT_EQ(Lines(VornelinkHost::CommandHelp(*VornelinkHost::FindCommand("diff")))[0],
            "Usage: vornelink-host diff [OPTION]... TRACE-A TRACE-B");
}

// Each option has one entry in the overall help: serve's, inspect's too,
// under serve's, the others under Options.
TEST(CommandLine, OverallHelpListsEachOptionOnce) {
  const std::string overall = VornelinkHost::OverallHelp();
  const std::size_t serveSection = overall.find("\nOptions of serve:\n");
  ASSERT_NE(serveSection, std::string::npos);
  for (const VornelinkHost::OptionRow& option : VornelinkHost::Options()) {
    SCOPED_TRACE(option.name);
    std::size_t entries = 0, at = 0, first = 0;
    const std::string label = std::string("--") + option.name + (option.valueName ? "=" : "");
    for (const std::string& line : Lines(overall)) {
      const std::size_t from = line.find_first_not_of(' ');
      if (from != std::string::npos && (line.compare(from, label.size(), label) == 0 ||
                                        line.compare(from, 4 + label.size(), std::string("-") + option.shortName +
                                                                                 ", " + label) == 0)) {
        if (entries++ == 0) first = at;
      }
      at += line.size() + 1;
    }
    EXPECT_EQ(entries, 1u);
    EXPECT_EQ(first > serveSection, option.section == VornelinkHost::OptionSection::Serve);
  }
}

// The defaults help tells are those serve starts with.
TEST(CommandLine, HelpTellsServesRealDefaults) {
  const ServeOptions fresh;
  const std::string serve = VornelinkHost::CommandHelp(*VornelinkHost::FindCommand("serve"));
  // An option's entry, its lines joined with one space.
  const auto entry = [&](const std::string& label) {
    const std::size_t at = serve.find("      --" + label);
    if (at == std::string::npos) return std::string();
    std::string joined;
    for (const std::string& line : Lines(serve.substr(at, serve.find("\n      --", at + 1) - at)))
      joined += line.substr(line.find_first_not_of(' ')) + ' ';
    return joined;
  };
  EXPECT_NE(entry("port=N").find("(default " + std::to_string(fresh.port) + ";"), std::string::npos);
  EXPECT_NE(entry("checking-level=N").find("(default " + std::to_string(fresh.checkingLevel) + ")"), std::string::npos);
  EXPECT_NE(entry("max-body=BYTES").find("(default " + std::to_string(fresh.maxBody) + ")"), std::string::npos);
  EXPECT_NE(entry("max-connections=N").find("(default " + std::to_string(fresh.maxConnections) + ")"),
            std::string::npos);
  EXPECT_NE(entry("trace-backlog=BYTES").find("(default " + std::to_string(fresh.traceBacklog) + ")"),
            std::string::npos);
  // Whole seconds: no fraction.
  ASSERT_EQ(fresh.idleTimeout.count() % 1000, 0);
  EXPECT_NE(entry("idle-timeout=SECONDS").find("(default " + std::to_string(fresh.idleTimeout.count() / 1000) + ")"),
            std::string::npos)
      << entry("idle-timeout=SECONDS");
}

}  // namespace
}  // namespace VornelinkHostTest
