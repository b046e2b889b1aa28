/*
 * Turns argv into a CommandLine, and writes the help text from the same two tables that drive the
 * parsing, so an option's name, value, default and help cannot drift apart. Parsing applies each
 * option's own function as soon as the option is met and gathers the operands; the first operand
 * then picks the command. Only at that point can the options be checked against the command and
 * the remaining operands be handed to the command's function. Wrong input leaves as a UsageError
 * carrying the finished message. Parsing uses getopt_long's global state, so two threads must not
 * parse at once.
 */
#include "CommandLine.h"

// Options follow the GNU conventions (getopt_long): anywhere among the
// operands, "--opt=value" or "--opt value", unambiguous abbreviations of long
// names, and "--" to end them. Operands keep their order whatever
// POSIXLY_CORRECT says, so the environment cannot change a command line's
// meaning.

#include <getopt.h>

#include <algorithm>

#include "MemberPath.h"
#include "Payloads/Help.h"

namespace VornelinkHost {

namespace {

// The commands' operands.

void TakeSession(const std::vector<std::string>& operands, CommandLine& line) {
  // ParseArguments has already dropped the command's name, so index 0 is the first operand after
  // it. A lone - is kept as it stands.
  if (operands.empty()) throw UsageError{"run needs a session file (or - for standard input)"};
  if (operands.size() > 1) throw UsageError{"run takes one session file, got " + operands[1] + " as well"};
  line.session = operands[0];
}

// Reads line.command for its message, so the command must be set in line before this is called;
// ParseArguments does so.
void TakeNone(const std::vector<std::string>& operands, CommandLine& line) {
  if (!operands.empty()) throw UsageError{std::string(line.command->name) + " takes no operand, got " + operands[0]};
}

// The single trace goes into traceA, the same member that holds the first trace of diff.
void TakeTrace(const std::vector<std::string>& operands, CommandLine& line) {
  if (operands.empty()) throw UsageError{"inspect needs a trace file (or - for standard input)"};
  if (operands.size() > 1) throw UsageError{"inspect takes one trace file, got " + operands[1] + " as well"};
  line.traceA = operands[0];
}

// Too few and too many share one message, as both counts are wrong in the same way. The order of
// the operands decides which side is A and which is B in what diff prints.
void TakeTwoTraces(const std::vector<std::string>& operands, CommandLine& line) {
  if (operands.size() != 2) throw UsageError{"diff needs two trace files"};
  line.traceA = operands[0];
  line.traceB = operands[1];
}

// help without a topic leaves helpOf untouched. An unknown topic is an error here, whereas an
// unknown name followed by --help is not: ParseArguments then keeps the null from FindCommand.
void TakeTopic(const std::vector<std::string>& operands, CommandLine& line) {
  if (operands.size() > 1) throw UsageError{"help takes one command, got " + operands[1] + " as well"};
  line.help = true;
  if (operands.empty()) return;
  line.helpOf = FindCommand(operands[0]);
  if (line.helpOf == nullptr) throw UsageError{"unknown command " + operands[0]};
}

// The order of the rows is the order of the usage lines and of the Commands section. The two
// operand texts serve different places: UsageLine prints operands and CommandLabel prints
// listedOperands. They differ for diff, whose summary speaks of A and B. The last member is the
// function that ParseArguments calls with the operands after the command's name.
constexpr CommandRow kCommands[] = {
    {Command::Run, "run", "SESSION", "SESSION",
     "replay the calls of the session file SESSION (- for standard input) on the plug-in's factory, printing one "
     "JSON document per call: the calls the host services received, the assertion reports, the providers that "
     "came back, the payloads that could not be read and why (\"reads\"), and what the plug-in passed over "
     "without a word (\"notes\"). SESSION is read whole before the first call and must fit in memory with the "
     "reader's index, up to about five times its size; one that does not is refused with a message",
     TakeSession},
    {Command::Info, "info", "", "",
     "print the plug-in's path, the names registered with the callback and localisation registrants, and the "
     "contracts library's type names",
     TakeNone},
    {Command::Serve, "serve", "", "",
     "serve the plug-in over HTTP on 127.0.0.1: print one JSON line {\"url\": URL, \"token\": TOKEN}, then make "
     "the calls that pages and scripts send, one at a time on one thread, until SIGINT or SIGTERM",
     TakeNone},
    {Command::Inspect, "inspect", "TRACE", "TRACE",
     "serve the inspector page as serve does, with the trace TRACE (the lines of run) loaded in place of the "
     "plug-in, which is not loaded: no /api/calls, no /api/run",
     TakeTrace},
    {Command::Diff, "diff", "TRACE-A TRACE-B", "A B",
     "compare the traces A and B (what run prints, one line per call) call by call, printing each difference "
     "with its call number, member path and both values (A's after -, B's after +), then a line of summary",
     TakeTwoTraces},
    {Command::Help, "help", "[COMMAND]", "[COMMAND]", "display the help of COMMAND, or this help, and exit", TakeTopic},
};

// The options' values.

void SetPlugin(CommandLine& line, const char* value) {
  // --plugin= reaches this with an empty string, while a --plugin that ends the command line does
  // not get here at all. MissingValue uses the same words, so both read alike to the user.
  if (*value == '\0') throw UsageError{"--plugin needs a path"};
  line.plugin = value;
}

// Appends, which is what lets --ignore be repeated.
void AddIgnored(CommandLine& line, const char* value) {
  try {
    // A path that does not parse becomes a UsageError, so it is reported like other mistakes on
    // the command line.
    line.ignore.push_back(ParseMemberPath(value));
  } catch (const MemberPathError& error) {
    throw UsageError{error.what()};
  }
}

// The member pointer is a template argument so that each flag gets a plain function that fits the
// table's apply member. The second parameter is unnamed because getopt_long leaves optarg null for
// an option without a value.
template <bool CommandLine::*flag>
void Set(CommandLine& line, const char*) {
  line.*flag = true;
}

// serve's, by their long names.
template <const char* name>
void SetServe(CommandLine& line, const char* value) {
  // The option's name comes from the template argument, as apply passes just the line and the
  // value. A ServeOptionError is turned into a UsageError for the same reason as in AddIgnored.
  try {
    SetServeOption(line.serve, name, value);
  } catch (const ServeOptionError& error) {
    throw UsageError{error.what()};
  }
}

// Reads the member from a freshly made ServeOptions, so the help shows the default actually in
// force and follows it when it changes. It suits members that std::to_string takes; the idle
// timeout needs its own function below.
template <auto member>
std::string ServeDefault() {
  return std::to_string(ServeOptions{}.*member);
}

// Gives milliseconds as seconds, without trailing zeros: 10000 becomes "10", 1500 becomes "1.5"
// and 2050 becomes "2.05".
std::string IdleTimeoutDefault() {
  const auto milliseconds = ServeOptions{}.idleTimeout.count();
  std::string text = std::to_string(milliseconds / 1000);
  if (milliseconds % 1000 != 0) {
    // Adding 1000 keeps the leading zeros of the fraction: for 50 the text is "1050", and dropping
    // its first digit leaves "050" rather than "50".
    std::string fraction = std::to_string(1000 + milliseconds % 1000).substr(1);
    // The remainder is not zero here, so a digit other than 0 is found and at least one digit
    // stays: "050" becomes "05".
    fraction.erase(fraction.find_last_not_of('0') + 1);
    text += "." + fraction;
  }
  return text;
}

// Named arrays rather than literals, because a string literal cannot be a template argument. Each
// one is both the row's name and the argument of SetServe, so the option that getopt_long matches
// is the one that gets set.
constexpr char kPort[] = "port", kCheckingLevel[] = "checking-level", kResolve[] = "resolve",
               kAllowOrigin[] = "allow-origin", kMaxBody[] = "max-body", kRecord[] = "record",
               kIdleTimeout[] = "idle-timeout", kMaxConnections[] = "max-connections",
               kTraceBacklog[] = "trace-backlog";

// Sets of commands as bit masks: CheckTaken and the help test a row with commands & Of(id).
constexpr unsigned kServes = Of(Command::Serve);
constexpr unsigned kServesAndInspects = Of(Command::Serve) | Of(Command::Inspect);
// Starts with a space because CheckTaken puts it straight after the option's name, as in "--record
// is an option of serve only". The other refusals in the table follow the same rule.
constexpr const char* kServeOnly = " is an option of serve only";

// A row's position is part of its getopt_long code, and it also sets the order within the help. A
// null refusal gets the general wording of CheckTaken, a null defaultText means there is no
// {default} to fill in, and a null valueName means the option takes no value. help and version can
// have a null apply because ParseArguments returns before it would call it; a new row without
// apply would need the same treatment.
constexpr OptionRow kOptions[] = {
    {"plugin", 0, "PATH", Of(Command::Run) | Of(Command::Info) | Of(Command::Serve), OptionSection::General, nullptr,
     "the plug-in to load (default: libvornelink.so beside this program, or in the library folder of its "
     "installation)",
     " is not an option of {command}: it loads no plug-in", SetPlugin},
    {"pretty", 0, nullptr, Of(Command::Run) | Of(Command::Info), OptionSection::General, nullptr,
     "print indented documents one after another rather than JSON Lines (one compact document per line)", nullptr,
     Set<&CommandLine::pretty>},
    {"echo", 0, nullptr, Of(Command::Run), OptionSection::General, nullptr,
     "list every read, not only those that failed, and the call as given (\"input\"), so that the lines alone "
     "can be shown and replayed",
     " is an option of run only", Set<&CommandLine::echo>},
    {"times", 0, nullptr, Of(Command::Run), OptionSection::General, nullptr,
     "once done, write to standard error how long reading the session, the plug-in's calls and the whole run "
     "took, in seconds, and the peak resident memory in bytes (null where the system does not tell), as one JSON "
     "object",
     " is an option of run only", Set<&CommandLine::times>},
    {"ignore", 0, "PATH", Of(Command::Diff), OptionSection::General, nullptr,
     "leave out the member PATH of every line, as reads or host[*].uids; may be repeated",
     " is an option of diff only", AddIgnored},
    {"help", 'h', nullptr, kAllCommands, OptionSection::General, nullptr, "display this help and exit", nullptr,
     nullptr},
    {"version", 'V', nullptr, kAllCommands, OptionSection::General, nullptr, "output version information and exit",
     nullptr, nullptr},
    {kPort, 0, "N", kServesAndInspects, OptionSection::Serve, ServeDefault<&ServeOptions::port>,
     "listen on port N of 127.0.0.1 (default {default}; 0: one the system picks)", kServeOnly, SetServe<kPort>},
    {kCheckingLevel, 0, "N", kServes, OptionSection::Serve, ServeDefault<&ServeOptions::checkingLevel>,
     "the host's checking level for /api/calls (default {default})", kServeOnly, SetServe<kCheckingLevel>},
    {kResolve, 0, "FILE", kServes, OptionSection::Serve, nullptr,
     "a JSON object {UID: ID, ...}: what the web application service finds, for /api/calls", kServeOnly,
     SetServe<kResolve>},
    {kAllowOrigin, 0, "ORIGIN", kServesAndInspects, OptionSection::Serve, nullptr,
     "let the pages of ORIGIN (http://host:port) call; may be repeated", kServeOnly, SetServe<kAllowOrigin>},
    {kMaxBody, 0, "BYTES", kServes, OptionSection::Serve, ServeDefault<&ServeOptions::maxBody>,
     "refuse larger request bodies (default {default})", kServeOnly, SetServe<kMaxBody>},
    {kRecord, 0, "FILE", kServes, OptionSection::Serve, nullptr,
     "write every /api/calls call, with the settings, as a session that run replays; complete at every moment, "
     "a kill in the middle of a call included (FILE.next, beside it while serve runs, takes each call first)",
     kServeOnly, SetServe<kRecord>},
    {kIdleTimeout, 0, "SECONDS", kServesAndInspects, OptionSection::Serve, IdleTimeoutDefault,
     "close a connection that stays silent this long, or takes longer to send a request or to take an answer "
     "(default {default}), or longer than 10 seconds to send a request's header",
     kServeOnly, SetServe<kIdleTimeout>},
    {kMaxConnections, 0, "N", kServesAndInspects, OptionSection::Serve, ServeDefault<&ServeOptions::maxConnections>,
     "connections at once (default {default}): the one idle longest makes room for a new one, else the one longest "
     "sending a request, else the new one is closed",
     kServeOnly, SetServe<kMaxConnections>},
    {kTraceBacklog, 0, "BYTES", kServes, OptionSection::Serve, ServeDefault<&ServeOptions::traceBacklog>,
     "events kept for ?since and slow clients (default {default}), each counting its size on the stream and 80 "
     "bytes more; a client further behind is dropped",
     kServeOnly,
     SetServe<kTraceBacklog>},
};

// Codes that getopt_long hands back for the options without a short name.
constexpr int kFirstLongCode = 256;

// Builds getopt_long's table from kOptions. The names are borrowed from the static rows, so the
// pointers stay valid for as long as the program runs.
std::vector<option> LongOptions() {
  std::vector<option> table;
  for (std::size_t i = 0; i < std::size(kOptions); ++i) {
    const OptionRow& row = kOptions[i];
    // With a null flag pointer getopt_long returns the last member itself. That is the short name
    // where there is one, so -h and --help give the same code, and otherwise 256 plus the row's
    // index: port, at index 7, gets 263. Codes from 256 up cannot clash with a character, nor with
    // the 1, ':' and '?' that getopt_long returns on its own account.
    table.push_back({row.name, row.valueName ? required_argument : no_argument, nullptr,
                     row.shortName ? row.shortName : kFirstLongCode + static_cast<int>(i)});
  }
  // getopt_long takes no length and stops at this row of zeros.
  table.push_back({nullptr, 0, nullptr, 0});
  return table;
}

// The reverse of the codes given out in LongOptions; the two must change together. Returns null
// for a code that no row has, such as the '?' of a refused option.
const OptionRow* OptionOf(int code) {
  for (std::size_t i = 0; i < std::size(kOptions); ++i)
    if (kOptions[i].shortName ? kOptions[i].shortName == code : kFirstLongCode + static_cast<int>(i) == code)
      return &kOptions[i];
  return nullptr;
}

// code must be one that LongOptions gave out, since the row is used without a null check. This
// holds for the ':' case: neither -h nor -V takes a value, so only a long option can lack one, and
// getopt_long then leaves that option's code in optopt.
std::string MissingValue(int code) {
  const OptionRow* row = OptionOf(code);
  if (row->apply == SetPlugin) return "--plugin needs a path";
  return std::string("--") + row->name + " needs a value";
}

// The message for an option that getopt_long refused: unknown, ambiguous or
// given a value it does not take.
std::string Refused(std::string_view arg, int code) {
  // An argument with a single dash may hold several short options, so the character at fault is
  // taken from code: -x gives "unknown option -x". For a long option code is not used, and the
  // name is read from the argument itself.
  if (arg.rfind("--", 0) != 0) return "unknown option -" + std::string(1, static_cast<char>(code));
  // Cuts off the two dashes and a value, if there is one. In "--pretty=yes" the = is at 8, so 6
  // characters are taken from 2 on: "pretty".
  const std::string_view name = arg.substr(2, arg.find('=') == std::string_view::npos ? arg.npos : arg.find('=') - 2);
  // getopt_long does not say why it refused, so the reason is worked out again by matching the
  // name as a prefix, the way it accepts abbreviations.
  std::vector<std::string> matches;
  for (const OptionRow& row : kOptions)
    if (std::string_view(row.name).rfind(name, 0) == 0) matches.push_back(row.name);
  // A name that fits one option was understood, so the value must be what was refused:
  // "--pretty=yes" gives "--pretty takes no value".
  if (matches.size() == 1 && arg.find('=') != std::string_view::npos) return "--" + matches[0] + " takes no value";
  // For example, "--max=5" gives "ambiguous option --max (--max-body, --max-connections)".
  if (matches.size() > 1) {
    std::string list;
    for (const std::string& match : matches) list += (list.empty() ? "--" : ", --") + match;
    return "ambiguous option --" + std::string(name) + " (" + list + ")";
  }
  return "unknown option --" + std::string(name);
}

// Replaces the first mark and leaves a text without one as it is, so callers need not know whether
// the mark occurs.
std::string Replaced(std::string text, std::string_view mark, const std::string& by) {
  const std::size_t at = text.find(mark);
  if (at != std::string::npos) text.replace(at, mark.size(), by);
  return text;
}

// The first option given that command does not take, as a usage error.
void CheckTaken(const std::vector<const OptionRow*>& given, const CommandRow& command) {
  // given is in the order of the command line, so the leftmost misplaced option is the one
  // reported.
  for (const OptionRow* row : given) {
    if (row->commands & Of(command.id)) continue;
    // --pretty with serve has no refusal of its own and gives "--pretty is not an option of
    // serve". --plugin with diff uses its row's text and gives "--plugin is not an option of diff:
    // it loads no plug-in".
    const std::string refusal = row->refusal ? row->refusal : " is not an option of {command}";
    throw UsageError{std::string("--") + row->name + Replaced(refusal, "{command}", command.name)};
  }
}

// The help's layout rules: at most 79 columns; an option's text starts at
// column, or two spaces after a longer name, and goes on at column.
constexpr std::size_t kWidth = 79;

// firstColumn is how much of the first line the caller has already filled; it is counted but not
// written. The result ends in a newline, so callers add none.
std::string Wrapped(std::string_view text, std::size_t firstColumn, std::size_t column) {
  std::string out;
  std::size_t at = firstColumn;
  bool lineStart = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    // The last word needs its own case: npos + 1 is 0, so substr would give back the same text and
    // the loop would not end.
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    // The 1 is the space before the word. With 70 columns filled, a word of 8 letters ends at 79
    // and fits, while one of 9 moves to the next line. A word that starts a line is written even
    // when too long, since breaking again would not help.
    if (!lineStart && at + 1 + word.size() > kWidth) {
      out += '\n' + std::string(column, ' ');
      at = column;
      lineStart = true;
    }
    if (!lineStart) {
      out += ' ';
      ++at;
    }
    out += word;
    at += word.size();
    lineStart = false;
  }
  return out + '\n';
}

// The six spaces before a name without a short form match the width of "  -h, ", so the long names
// line up.
std::string OptionHelp(const OptionRow& row, std::size_t column, std::string_view prefix) {
  std::string label = row.shortName ? std::string("  -") + row.shortName + ", --" + row.name
                                     : std::string("      --") + row.name;
  if (row.valueName) label += std::string("=") + row.valueName;
  // At column 21, "      --plugin=PATH" takes 19 places and its two spaces reach the column
  // exactly. At column 28, "      --idle-timeout=SECONDS" takes all 28, so its text starts at 30
  // and goes on at 28. The test also keeps the unsigned subtraction from wrapping round.
  label += label.size() + 2 > column ? "  " : std::string(column - label.size(), ' ');
  const std::string text = std::string(prefix) + Replaced(row.help, "{default}", row.defaultText ? row.defaultText() : "");
  return label + Wrapped(text, label.size(), column);
}

// The 4 is the width of "  --", so column must be at least 4. The text is not wrapped and has to
// fit on one line after column.
std::string EndOfOptions(std::size_t column) {
  return "  --" + std::string(column - 4, ' ') + "end the options; what follows are operands\n";
}

// For run this gives "vornelink-host run [OPTION]... SESSION". Commands without operands get no
// trailing space.
std::string UsageLine(const CommandRow& command) {
  std::string line = std::string("vornelink-host ") + command.name + " [OPTION]...";
  if (*command.operands != '\0') line += std::string(" ") + command.operands;
  return line + '\n';
}

// The sections of the overall help between the commands and the options.
constexpr const char* kSessions =
    "\n"
    "Session file, a JSON object:\n"
    "  \"calls\": [CALL, ...]       the calls to replay, in order (required)\n"
    "  \"checkingLevel\": N         the host's checking level (default 0)\n"
    "  \"resolve\": {UID: ID, ...}  the database identifier, as text, that the web\n"
    "                             application service finds for a UID\n"
    "  \"failServicePointAt\": N    make the N-th host-service point, counted from\n"
    "                             the first call, throw\n"
    "  \"$schema\": URL             the session's JSON Schema; not read\n"
    "\n"
    "Calls, each a JSON object naming an operation of the factory:\n"
    "  \"op\": \"CreateKindAEvents\"      \"objects\": [REF, ...]\n"
    "  \"op\": \"CreateKindBEvents\"      \"code\": 0..4294967295, \"objects\": [REF, ...]\n"
    "  \"op\": \"CreateKindCEvents\"      \"objects\": [REF, ...]\n"
    "  \"op\": \"CreateSelectionEvents\"  \"first\": [REF, ...], \"second\": [REF, ...]\n"
    "  REF is {\"type\": TYPE, \"payload\": PAYLOAD}, PAYLOAD being JSON text in a\n"
    "  string, or an object or a list. For example:\n"
    "    {\"op\": \"CreateKindBEvents\", \"code\": 7, \"objects\": [\n"
    "    {\"type\": \"UidObject\", \"payload\": {\"uid\": \"ITEM-1\"}}]}\n"
    "\n";

// After the payloads (Payloads/Help.h, made from payloads/payloads.json).
constexpr const char* kServeAndExit =
    "\n"
    "Endpoints of serve, on 127.0.0.1 only:\n"
    "  POST /api/calls  one CALL, made with serve's settings and numbered from 0\n"
    "                   for the server's life; answers its line, or 500 and\n"
    "                   {\"error\": MESSAGE} when it fails\n"
    "  POST /api/run    a session on its own; answers what run prints for it, a\n"
    "                   failed call's message as a last line {\"error\": MESSAGE}\n"
    "  GET /api/trace   the lines of /api/calls as Server-Sent Events (id: N),\n"
    "                   each with every read and the call (\"input\"); ?since=K\n"
    "                   from call K, ?token=TOKEN in place of the header\n"
    "  GET /api/trace-file  inspect only: the trace as one text\n"
    "  GET /, /web/..., /schema/...  the page, the client library, the schemas\n"
    "  Every /api request needs the header Authorization: Bearer TOKEN. Requests\n"
    "  must name the server as their Host (127.0.0.1:PORT or localhost:PORT);\n"
    "  pages of other origins need --allow-origin.\n"
    "\n"
    "Exit status:\n"
    "  0  done\n"
    "  1  the session, or serve's --resolve or --record file, was rejected;\n"
    "     nothing ran\n"
    "  2  usage error\n"
    "  3  the plug-in could not be loaded, or it registered no factory\n"
    "  4  a call failed, or the output could not be written; the documents of\n"
    "     the calls before are complete (serve: the record could not be written)\n"
    "  5  serve could not listen on its port\n"
    "  inspect exits as serve does, 1 when the trace cannot be read; diff exits\n"
    "  0 when the traces agree, 1 when they differ, 2 on trouble (usage, a trace\n"
    "  that cannot be read or is not JSON Lines)\n";

// A command's name and operands as the Commands section lists them.
std::string CommandLabel(const CommandRow& command) {
  std::string label = std::string("  ") + command.name;
  if (*command.listedOperands != '\0') label += std::string(" ") + command.listedOperands;
  return label;
}

}  // namespace

// The span points into the static table, so it and the rows it gives may be kept for as long as
// the program runs.
std::span<const CommandRow> Commands() { return kCommands; }

// The name must match in full; unlike long options, commands have no abbreviations. Returns a
// pointer into the static table, or null when there is no such command.
const CommandRow* FindCommand(std::string_view name) {
  for (const CommandRow& command : kCommands)
    if (name == command.name) return &command;
  return nullptr;
}

std::span<const OptionRow> Options() { return kOptions; }

// Options may stand before the command, as in "--pretty run s.json", so they are applied first and
// checked against the command once it is known. A bad value is therefore reported before an
// unknown command. The values given to apply point into argv.
CommandLine ParseArguments(int argc, char** argv) {
  CommandLine line;
  const std::vector<option> longOptions = LongOptions();
  std::vector<std::string> operands;
  std::vector<const OptionRow*> given;
  // Stops getopt_long from printing its own messages; the UsageError carries the one the user
  // should see.
  opterr = 0;
  optind = 0;  // glibc: start afresh
  for (;;) {
    // The argument about to be read, kept for Refused: once getopt_long returns, optind may
    // already point past it. Before the first call optind is 0, but reading starts at argv[1].
    const int current = optind == 0 ? 1 : optind;
    // "-": operands come back in order, as option 1 (see the file comment).
    // ":": a missing value is told apart from an unknown option.
    const int code = getopt_long(argc, argv, "-:hV", longOptions.data(), nullptr);
    // Comes at the end of the arguments or at "--".
    if (code == -1) break;
    if (code == 1) {
      operands.emplace_back(optarg);
      continue;
    }
    // optopt holds the code of the option that lacks its value.
    if (code == ':') throw UsageError{MissingValue(optopt)};
    // Help and version go first, whatever follows; help tells of the
    // command named before it.
    if (code == 'h' || code == 'V') {
      (code == 'h' ? line.help : line.version) = true;
      // line.command stays unset on this path, so a caller has to look at help and version before
      // using it. An unknown command leaves helpOf null instead of throwing. Mistakes to the left
      // of the option have already thrown.
      if (!operands.empty()) line.helpOf = FindCommand(operands[0]);
      return line;
    }
    const OptionRow* row = OptionOf(code);
    // The '?' of a refused option matches no row.
    if (row == nullptr) throw UsageError{Refused(argv[current], optopt)};
    // Applied at once, so when an option that keeps one value is repeated, as --plugin is, the
    // last one counts.
    row->apply(line, optarg);
    given.push_back(row);
  }
  // What follows "--" has not been visited by the loop. In "run -- -odd.json" the loop collects
  // run, and this adds -odd.json as an operand despite its dash.
  for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]);

  if (operands.empty()) throw UsageError{"no command given"};
  // Set before takeOperands runs, because TakeNone names the command in its message.
  line.command = FindCommand(operands[0]);
  if (line.command == nullptr) throw UsageError{"unknown command " + operands[0]};
  // Comes before the operands are taken, so "diff --pretty a" complains of --pretty rather than of
  // the missing trace.
  CheckTaken(given, *line.command);
  // Leaves out the command's own name; the check for empty operands above makes begin() + 1 valid.
  line.command->takeOperands(std::vector<std::string>(operands.begin() + 1, operands.end()), line);
  return line;
}

std::string OverallHelp() {
  // In the layout help2man reads: "Usage:" lines, then sections whose titles
  // end in a colon, options indented by two spaces, and lines at one indent
  // joined into a paragraph. The sections before "Options:" make the man
  // page's description.
  std::string help;
  // An empty help marks the first row. Both prefixes are 7 characters wide, so the command lines
  // stand under each other.
  for (const CommandRow& command : kCommands) help += (help.empty() ? "Usage: " : "  or:  ") + UsageLine(command);
  help +=
      "Load the vornelink plug-in into a stand-in host and replay what a web client\n"
      "reported, printing what the host received.\n"
      "\n"
      "Commands:\n";
  // A command's text starts at column 16, or two spaces after a longer
  // name, and goes on there.
  for (const CommandRow& command : kCommands) {
    std::string label = CommandLabel(command);
    // "  run SESSION" is 13 wide and its text starts at 16; "  inspect TRACE" is 15 wide, so its
    // text starts at 17. Taking the larger value also keeps the subtraction below from going under
    // zero.
    const std::size_t column = std::max<std::size_t>(16, label.size() + 2);
    label += std::string(column - label.size(), ' ');
    help += label + Wrapped(command.summary, column, column);
  }
  help += kSessions;
  help += Vornelink::Payloads::kHelp;
  help += kServeAndExit;
  help += "\nOptions:\n";
  for (const OptionRow& row : kOptions) {
    if (row.section != OptionSection::General) continue;
    // An option of one command says which.
    const CommandRow* only = nullptr;
    // Equality, not a bit test: it holds just for a row whose mask is a single command. --echo is
    // thus marked "run: ", while --pretty, taken by run and info, gets no prefix.
    for (const CommandRow& command : kCommands)
      if (row.commands == Of(command.id)) only = &command;
    help += OptionHelp(row, 21, only ? std::string(only->name) + ": " : std::string());
  }
  help += EndOfOptions(21);
  std::string alsoInspect;
  std::vector<const OptionRow*> inspects;
  // Gathered into a list first, because the joining below has to know which name is the last.
  for (const OptionRow& row : kOptions)
    if (row.section == OptionSection::Serve && (row.commands & Of(Command::Inspect))) inspects.push_back(&row);
  // Gives "--port, --allow-origin, --idle-timeout and --max-connections" with the present table.
  for (std::size_t i = 0; i < inspects.size(); ++i)
    alsoInspect += std::string(i == 0 ? "" : i + 1 == inspects.size() ? " and " : ", ") + "--" + inspects[i]->name;
  // One line, so that the man page takes it as a section's title.
  help += "\nOptions of serve:\n  " + Wrapped("inspect takes " + alsoInspect + " too.", 2, 2);
  for (const OptionRow& row : kOptions)
    if (row.section == OptionSection::Serve) help += OptionHelp(row, 28, "");
  return help;
}

// The help of one command. help itself has none of its own and shows the overall text.
std::string CommandHelp(const CommandRow& command) {
  if (command.id == Command::Help) return OverallHelp();
  std::string help = "Usage: " + UsageLine(command) + Wrapped(command.summary, 0, 0) + "\nOptions:\n";
  // Options of both sections share one list here, so one column has to suit them: 28 as soon as a
  // Serve row is among them, as for serve and inspect, and 21 otherwise, as for run.
  bool serveSection = false;
  for (const OptionRow& row : kOptions)
    if ((row.commands & Of(command.id)) && row.section == OptionSection::Serve) serveSection = true;
  for (const OptionRow& row : kOptions)
    if (row.commands & Of(command.id)) help += OptionHelp(row, serveSection ? 28 : 21, "");
  // Must use the same column as the rows above, or the last line would be out of step.
  return help + EndOfOptions(serveSection ? 28 : 21);
}

}  // namespace VornelinkHost
