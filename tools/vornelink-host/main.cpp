// vornelink-host: loads the plug-in into the stand-in host and replays what
// a web client reports, printing what the host received.
//
// Options follow the GNU conventions (getopt_long): anywhere among the
// operands, "--opt=value" or "--opt value", unambiguous abbreviations of long
// names, and "--" to end them. Operands keep their order whatever
// POSIXLY_CORRECT says, so the environment cannot change a command line's
// meaning.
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

#include <getopt.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Diff.h"
#include "Plugin.h"
#include "Replay.h"
#include "Server.h"
#include "Session.h"

#ifndef VORNELINK_VERSION
// Must be a string literal, because main joins it to the text around it at compile time.
#define VORNELINK_VERSION "unknown"
#endif

namespace {

// In the layout help2man reads: "Usage:" lines, then sections whose titles
// end in a colon, options indented by two spaces, and lines at one indent
// joined into a paragraph. The sections before "Options:" make the man
// page's description. At most 79 columns.
constexpr const char* kHelp =
    "Usage: vornelink-host run [OPTION]... SESSION\n"
    "  or:  vornelink-host info [OPTION]...\n"
    "  or:  vornelink-host serve [OPTION]...\n"
    "  or:  vornelink-host inspect [OPTION]... TRACE\n"
    "  or:  vornelink-host diff [OPTION]... TRACE-A TRACE-B\n"
    "Load the vornelink plug-in into a stand-in host and replay what a web client\n"
    "reported, printing what the host received.\n"
    "\n"
    "Commands:\n"
    "  run SESSION   replay the calls of the session file SESSION (- for standard\n"
    "                input) on the plug-in's factory, printing one JSON document\n"
    "                per call: the calls the host services received, the\n"
    "                assertion reports, the providers that came back, the\n"
    "                payloads that could not be read and why (\"reads\"), and\n"
    "                what the plug-in passed over without a word (\"notes\")\n"
    "  info          print the plug-in's path, the names registered with the\n"
    "                callback and localisation registrants, and the contracts\n"
    "                library's type names\n"
    "  serve         serve the plug-in over HTTP on 127.0.0.1: print one JSON\n"
    "                line {\"url\": URL, \"token\": TOKEN}, then make the calls that\n"
    "                pages and scripts send, one at a time on one thread, until\n"
    "                SIGINT or SIGTERM\n"
    "  inspect TRACE  serve the inspector page as serve does, with the trace\n"
    "                 TRACE (the lines of run) loaded in place of the plug-in,\n"
    "                 which is not loaded: no /api/calls, no /api/run\n"
    "  diff A B      compare the traces A and B call by call, printing each\n"
    "                difference with its call number, member path and both\n"
    "                values (A's after -, B's after +), then a line of summary\n"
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
    "\n"
    "Payloads, by TYPE (the plug-in skips other types; \"notes\" names them):\n"
    "  UidObject    an object by its UID: the strings \"uid\", \"type\" (the\n"
    "               object's type name) and \"extra\" (carried along unread)\n"
    "                 {\"uid\": \"ITEM-1\", \"type\": \"ItemRevision\"}\n"
    "  Occurrence   an occurrence: \"occurrenceIds\", a list of strings, and\n"
    "               \"product\" and \"element\", each an object with the members\n"
    "               of a UidObject payload\n"
    "                 {\"occurrenceIds\": [\"occ-1\"], \"product\": {\"uid\": \"P-1\"},\n"
    "                 \"element\": {\"uid\": \"E-1\"}}\n"
    "  Occurrence2  an occurrence: \"occurrenceIds\", and \"namedRefs\", a list of\n"
    "               {\"key\": ROLE, \"value\": TEXT}, TEXT being a UidObject\n"
    "               payload as JSON text in a string; the roles read are\n"
    "               \"product\", \"ProductContextInfo\" and \"Xel0Element\" (the\n"
    "               element), spelt exactly so\n"
    "                 {\"occurrenceIds\": [\"occ-2\"], \"namedRefs\": [\n"
    "                 {\"key\": \"product\", \"value\": \"{\\\"uid\\\": \\\"P-2\\\"}\"},\n"
    "                 {\"key\": \"Xel0Element\", \"value\": \"{\\\"uid\\\": \\\"E-2\\\"}\"}]}\n"
    "  Other members are ignored and missing ones stay empty. A payload that is\n"
    "  not JSON, or whose members listed here have other JSON types, cannot be\n"
    "  read and is skipped: \"reads\" says why and where, for example\n"
    "  \"uid: expected a string, got a number, at byte 7\", and with a non-zero\n"
    "  checkingLevel it also shows as an assertion report whose text is\n"
    "  \"success\".\n"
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
    "  that cannot be read or is not JSON Lines)\n"
    "\n"
    "Options:\n"
    "      --plugin=PATH  the plug-in to load (default: libvornelink.so beside this\n"
    "                     program, or in the library folder of its installation)\n"
    "      --pretty       print indented documents one after another rather than\n"
    "                     JSON Lines (one compact document per line)\n"
    "      --echo         run: list every read, not only those that failed, and\n"
    "                     the call as given (\"input\"), so that the lines alone\n"
    "                     can be shown and replayed\n"
    "      --times        run: once done, write to standard error how long reading\n"
    "                     the session, the plug-in's calls and the whole run took,\n"
    "                     in seconds, and the peak resident memory in bytes (null\n"
    "                     where the system does not tell), as one JSON object\n"
    "      --ignore=PATH  diff: leave out the member PATH of every line, as\n"
    "                     reads or host[*].uids; may be repeated\n"
    "  -h, --help         display this help and exit\n"
    "  -V, --version      output version information and exit\n"
    "  --                 end the options; what follows are operands\n"
    "\n"
    "Options of serve (--port, --allow-origin, --idle-timeout and\n"
    "--max-connections also of inspect):\n"
    "      --port=N              listen on port N of 127.0.0.1 (default 8765; 0: one\n"
    "                            the system picks)\n"
    "      --checking-level=N    the host's checking level for /api/calls\n"
    "                            (default 0)\n"
    "      --resolve=FILE        a JSON object {UID: ID, ...}: what the web\n"
    "                            application service finds, for /api/calls\n"
    "      --allow-origin=ORIGIN  let the pages of ORIGIN (http://host:port) call;\n"
    "                            may be repeated\n"
    "      --max-body=BYTES      refuse larger request bodies (default 268435456)\n"
    "      --record=FILE         write every /api/calls call, with the settings, as\n"
    "                            a session that run replays; complete after each\n"
    "                            call\n"
    "      --idle-timeout=SECONDS  close a connection that stays silent this long,\n"
    "                            or takes longer to send a request or to take an\n"
    "                            answer (default 30)\n"
    "      --max-connections=N   connections at once (default 64): the one idle\n"
    "                            longest makes room for a new one, else the new one\n"
    "                            is closed\n"
    "      --trace-backlog=BYTES  events kept for ?since and slow clients (default\n"
    "                            67108864); a client further behind is dropped\n";

// What ParseArguments makes of the command line. Members that do not belong to the chosen command
// keep their defaults, because ParseArguments throws when an option is given to a command that
// does not take it.
struct Options {
  std::string command;  // "run", "info", "serve", "inspect" or "diff"; empty for --help and --version
  bool help = false;
  bool version = false;
  // The operand as given, "-" for standard input included; ReadSession interprets it.
  std::string session;
  // Unset means the default path, which LoadNamedPlugin asks for only when it loads the plug-in.
  std::optional<std::string> plugin;
  bool pretty = false;
  bool echo = false;
  bool times = false;
  std::vector<VornelinkHost::MemberPath> ignore;
  std::string traceA, traceB;  // inspect's is traceA
  VornelinkHost::ServeOptions serve;
  std::vector<std::string> serveOptionsGiven;  // as written, for the message when not serving
  std::vector<std::string> serveOnlyGiven;     // those that inspect does not take
};

// Thrown by ParseArguments and turned by main into exit code 2 with a hint to --help. It does not
// derive from std::exception, so a handler for that type would not catch it.
struct UsageError {
  std::string message;
};

// Codes of the options without a one-letter form.
enum : int {
  // Starts above every one-byte character, so that no code collides with 'h', 'V', ':' or '?', or
  // with the 1 that marks an operand.
  kPluginOption = 256,
  kPrettyOption,
  kEchoOption,
  kTimesOption,
  kIgnoreOption,
  // serve's, all handled by SetServeOption
  kFirstServeOption,
  // Shares the value of kFirstServeOption, so that the range test in ParseArguments takes in the
  // first option too. Counting from 256, --port is 261, --trace-backlog 269 and the end marker
  // 270.
  kPortOption = kFirstServeOption,
  kCheckingLevelOption,
  kResolveOption,
  kAllowOriginOption,
  kMaxBodyOption,
  kRecordOption,
  kIdleTimeoutOption,
  kMaxConnectionsOption,
  kTraceBacklogOption,
  // One past the last serve option. A new one has to stand before it and after kFirstServeOption,
  // or ParseArguments will not pass it to SetServeOption.
  kEndServeOption
};

// The null flag pointers make getopt_long return the code in the last column. The entry of zeros
// ends the table for getopt_long; LongName and Refused go over that entry too and must skip its
// null name.
constexpr option kLongOptions[] = {
    {"plugin", required_argument, nullptr, kPluginOption},
    {"pretty", no_argument, nullptr, kPrettyOption},
    {"echo", no_argument, nullptr, kEchoOption},
    {"times", no_argument, nullptr, kTimesOption},
    {"ignore", required_argument, nullptr, kIgnoreOption},
    {"port", required_argument, nullptr, kPortOption},
    {"checking-level", required_argument, nullptr, kCheckingLevelOption},
    {"resolve", required_argument, nullptr, kResolveOption},
    {"allow-origin", required_argument, nullptr, kAllowOriginOption},
    {"max-body", required_argument, nullptr, kMaxBodyOption},
    {"record", required_argument, nullptr, kRecordOption},
    {"idle-timeout", required_argument, nullptr, kIdleTimeoutOption},
    {"max-connections", required_argument, nullptr, kMaxConnectionsOption},
    {"trace-backlog", required_argument, nullptr, kTraceBacklogOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};
// "-": operands come back in order, as option 1 (see the file comment).
// ":": a missing value is told apart from an unknown option.
constexpr const char* kShortOptions = "-:hV";

// Gives the full name even when the user typed an abbreviation: --po arrives as kPortOption and
// comes back as "--port". A code without a table entry is taken as a one-letter option.
std::string LongName(int code) {
  for (const option& entry : kLongOptions)
    if (entry.name != nullptr && entry.val == code) return std::string("--") + entry.name;
  return std::string("-") + static_cast<char>(code);
}

// The code comes from optopt, where getopt_long leaves the code of the option that lacks its
// value. Only long options take values here, so LongName finds each of them in the table.
std::string MissingValue(int code) {
  switch (code) {
    // The same words that ParseArguments uses for an empty "--plugin=", so both slips read alike.
    case kPluginOption: return "--plugin needs a path";
    default: return LongName(code) + " needs a value";
  }
}

// The message for an option that getopt_long refused: unknown, ambiguous or
// given a value it does not take.
std::string Refused(std::string_view arg, int code) {
  // For a one-letter option the letter comes from optopt, since arg may hold several: in "-xh" the
  // unknown one is x.
  if (arg.rfind("--", 0) != 0) return "unknown option -" + std::string(1, static_cast<char>(code));
  // The name without its dashes and without "=value": "--colour=red" gives "colour".
  const std::string_view name = arg.substr(2, arg.find('=') == std::string_view::npos ? arg.npos : arg.find('=') - 2);
  // Collects the long names that begin with what was typed, as getopt_long does for abbreviations,
  // because it does not report which of its reasons applied.
  std::vector<std::string> matches;
  for (const option& entry : kLongOptions)
    if (entry.name != nullptr && std::string_view(entry.name).rfind(name, 0) == 0) matches.push_back(entry.name);
  // A single match that was still refused, with a "=" in it, can only be an option that takes no
  // value: "--pretty=yes" gives "--pretty takes no value".
  if (matches.size() == 1 && arg.find('=') != std::string_view::npos) return "--" + matches[0] + " takes no value";
  // For example "--max" gives "ambiguous option --max (--max-body, --max-connections)".
  if (matches.size() > 1) {
    std::string list;
    for (const std::string& match : matches) list += (list.empty() ? "--" : ", --") + match;
    return "ambiguous option --" + std::string(name) + " (" + list + ")";
  }
  return "unknown option --" + std::string(name);
}

// Works in two stages: the loop collects options and operands in any order, then the checks below
// it hold them against the command. They have to wait because the command may follow its options,
// as in "--pretty run FILE". Throws UsageError at the first problem. It uses getopt's global
// variables, so two calls must not overlap.
Options ParseArguments(int argc, char** argv) {
  Options options;
  std::vector<std::string> operands;
  // Keeps getopt_long from printing its own messages; those in UsageError take their place.
  opterr = 0;
  optind = 0;  // glibc: start afresh
  for (;;) {
    // The index of the argument about to be read, noted now because the call moves optind past it
    // and Refused needs the argument's text. Before the first call optind is still 0, and the
    // first argument is argv[1].
    const int current = optind == 0 ? 1 : optind;
    const int code = getopt_long(argc, argv, kShortOptions, kLongOptions, nullptr);
    // Reached at the end of the arguments or after "--"; what follows "--" is gathered after the
    // loop.
    if (code == -1) break;
    switch (code) {
      case 1: operands.emplace_back(optarg); break;
      // Returns at once, so nothing after --help is looked at and no command is needed. A bad
      // option before it is still reported.
      case 'h': options.help = true; return options;
      case 'V': options.version = true; return options;
      case kPrettyOption: options.pretty = true; break;
      case kEchoOption: options.echo = true; break;
      case kTimesOption: options.times = true; break;
      case kIgnoreOption:
        // Parsed here so that a malformed path is a usage error, reported before a trace is
        // opened.
        try {
          options.ignore.push_back(VornelinkHost::ParseMemberPath(optarg));
        } catch (const VornelinkHost::DiffError& error) {
          throw UsageError{error.what()};
        }
        break;
      case kPluginOption:
        // getopt_long accepts "--plugin=" as having a value, an empty one, so it has to be caught
        // here.
        if (*optarg == '\0') throw UsageError{"--plugin needs a path"};
        options.plugin = optarg;
        break;
      // The leading ":" in the short options makes getopt_long return this code for a missing
      // value, and '?' for the other refusals, which end in the default branch.
      case ':': throw UsageError{MissingValue(optopt)};
      default:
        // The serve options share one branch: SetServeOption gets the name without dashes ("port")
        // and the value's text, and its complaint becomes a usage error.
        if (code >= kFirstServeOption && code < kEndServeOption) {
          try {
            VornelinkHost::SetServeOption(options.serve, LongName(code).substr(2), optarg);
          } catch (const VornelinkHost::ServeOptionError& error) {
            throw UsageError{error.what()};
          }
          // Noted under the full name, as it is not yet known whether the command takes it.
          options.serveOptionsGiven.push_back(LongName(code));
          // These four are the options that inspect shares with serve. A new serve option counts
          // as serve's alone unless it is added here.
          if (code != kPortOption && code != kAllowOriginOption && code != kIdleTimeoutOption &&
              code != kMaxConnectionsOption)
            options.serveOnlyGiven.push_back(LongName(code));
          break;
        }
        // What getopt_long refused arrives here as '?', a code outside the serve range.
        throw UsageError{Refused(argv[current], optopt)};
    }
  }
  // Only arguments after "--" are left at this point, because the loop has already taken the
  // operands before it.
  for (int i = optind; i < argc; ++i) operands.emplace_back(argv[i]);

  // operands[0] is the command itself, so the counts below are one higher than the number of
  // files: run needs 2 and diff 3.
  if (operands.empty()) throw UsageError{"no command given"};
  options.command = operands[0];
  // Tested apart from the next check because inspect takes some of the serve options: "inspect
  // --port=0 T" passes, "inspect --record=F T" does not. The message names the first offending
  // option in the order given.
  if (options.command == "inspect" && !options.serveOnlyGiven.empty())
    throw UsageError{options.serveOnlyGiven[0] + " is an option of serve only"};
  if (options.command != "serve" && options.command != "inspect" && !options.serveOptionsGiven.empty())
    throw UsageError{options.serveOptionsGiven[0] + " is an option of serve only"};
  if (options.echo && options.command != "run") throw UsageError{"--echo is an option of run only"};
  if (options.times && options.command != "run") throw UsageError{"--times is an option of run only"};
  if (!options.ignore.empty() && options.command != "diff") throw UsageError{"--ignore is an option of diff only"};
  // These two commands never call LoadNamedPlugin, so a given path would otherwise be dropped
  // without a word.
  if ((options.command == "inspect" || options.command == "diff") && options.plugin)
    throw UsageError{"--plugin is not an option of " + options.command + ": it loads no plug-in"};
  if (options.command == "run") {
    if (operands.size() < 2) throw UsageError{"run needs a session file (or - for standard input)"};
    // Names the first operand too many, which helps when an unquoted space has split a file name.
    if (operands.size() > 2) throw UsageError{"run takes one session file, got " + operands[2] + " as well"};
    options.session = operands[1];
  } else if (options.command == "info") {
    if (operands.size() > 1) throw UsageError{"info takes no operand, got " + operands[1]};
  } else if (options.command == "serve") {
    if (operands.size() > 1) throw UsageError{"serve takes no operand, got " + operands[1]};
    // Its lines are always compact, one per answer or event.
    if (options.pretty) throw UsageError{"--pretty is not an option of serve"};
  } else if (options.command == "inspect") {
    if (operands.size() < 2) throw UsageError{"inspect needs a trace file (or - for standard input)"};
    if (operands.size() > 2) throw UsageError{"inspect takes one trace file, got " + operands[2] + " as well"};
    if (options.pretty) throw UsageError{"--pretty is not an option of inspect"};
    options.traceA = operands[1];
  } else if (options.command == "diff") {
    if (operands.size() != 3) throw UsageError{"diff needs two trace files"};
    if (options.pretty) throw UsageError{"--pretty is not an option of diff"};
    options.traceA = operands[1];
    options.traceB = operands[2];
  } else {
    // Rejecting other names here lets main treat whatever is left after its own tests as info.
    throw UsageError{"unknown command " + options.command};
  }
  return options;
}

// Returns the code it is given, so that a caller can report and leave in one statement.
int Fail(int code, const std::string& message) {
  std::fprintf(stderr, "vornelink-host: %s\n", message.c_str());
  return code;
}

// The flush is part of the check: buffered output may fail only when it is really written, as on a
// full disk, and the exit code must show that. Returns 0 or, with the message told, 4.
int Print(std::string_view text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return Fail(4, std::string("cannot write the output: ") + std::strerror(errno));
  return 0;
}

// The plug-in that options name, or nothing once the failure is told.
std::optional<VornelinkHost::LoadedPlugin> LoadNamedPlugin(const Options& options) {
  // Only PluginError is handled here. Any other exception goes on to main and ends as exit code 4
  // rather than 3.
  try {
    return VornelinkHost::LoadPlugin(options.plugin ? *options.plugin : VornelinkHost::DefaultPluginPath());
  } catch (const VornelinkHost::PluginError& error) {
    // The returned code is not used; the callers return 3 themselves when they get no plug-in.
    Fail(3, error.what());
    return std::nullopt;
  }
}

// The process's peak resident bytes as the system counts them (VmHWM, which
// leaves out what the program that started this one had); -1 where unknown.
long long PeakResidentBytes() {
  // The "e" asks the C library to close the file in any program this process starts.
  std::FILE* status = std::fopen("/proc/self/status", "re");
  if (status == nullptr) return -1;
  // Stays -1 when no line matches, which the last line passes on as unknown.
  long long kilobytes = -1;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr)
    if (std::sscanf(line, "VmHWM: %lld kB", &kilobytes) == 1) break;
  std::fclose(status);
  // The system counts in units of 1024 bytes: "VmHWM: 2048 kB" gives 2097152.
  return kilobytes < 0 ? -1 : kilobytes * 1024;
}

// Uses the steady clock, so a change of the system's time during a run does not distort the
// result.
double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Goes through session, plug-in and replay in that order, each stage with its own exit code: 1, 3
// and 4. The timings are written only after a replay that did not throw, so a failed run leaves
// just its message on standard error.
int Run(const Options& options) {
  // Taken before the session is read, so runSeconds includes the reading and the loading of the
  // plug-in.
  const auto start = std::chrono::steady_clock::now();
  // The whole session is checked before the plug-in is even loaded.
  VornelinkHost::Session session;
  try {
    session = VornelinkHost::ReadSession(options.session);
  } catch (const VornelinkHost::SessionError& error) {
    return Fail(1, error.what());
  }
  // Taken before the plug-in is loaded, so that loading counts towards runSeconds but not
  // readSeconds.
  const double readSeconds = SecondsSince(start);

  const std::optional<VornelinkHost::LoadedPlugin> plugin = LoadNamedPlugin(options);
  if (!plugin) return 3;

  try {
    // The session is handed over and must not be used afterwards. Without --echo the lines ask for
    // the failed reads only.
    VornelinkHost::Replay(std::move(session), *plugin->factory, options.pretty, stdout,
                          options.echo ? VornelinkHost::LineDetail::Echoed : VornelinkHost::LineDetail::Failed);
  } catch (const VornelinkHost::ReplayError& error) {
    return Fail(4, error.what());
  }
  if (options.times) {
    // Asked for only after Replay has returned, when the calls have been made.
    const double callSeconds = std::chrono::duration<double>(VornelinkHost::TakeCallTime()).count();
    const double runSeconds = SecondsSince(start);
    const long long peak = PeakResidentBytes();
    // Becomes a bare JSON value, so the format string below puts no quotes around it: a number, or
    // null when the peak is unknown.
    const std::string peakText = peak < 0 ? "null" : std::to_string(peak);
    // Goes to standard error, so that standard output still holds nothing but the documents of the
    // calls.
    std::fprintf(stderr, "{\"readSeconds\":%.6f,\"callSeconds\":%.6f,\"runSeconds\":%.6f,\"peakBytes\":%s}\n",
                 readSeconds, callSeconds, runSeconds, peakText.c_str());
  }
  return 0;
}

// Loads the plug-in and prints its description without making a call. Exits with 3 when loading
// fails and with 4 when the text cannot be written.
int Info(const Options& options) {
  const std::optional<VornelinkHost::LoadedPlugin> plugin = LoadNamedPlugin(options);
  if (!plugin) return 3;
  return Print(VornelinkHost::DescribePlugin(*plugin, options.pretty));
}

// Runs until VornelinkHost::Serve returns or throws. The plug-in stays in a local variable
// meanwhile, because the server works on the factory that belongs to it.
int Serve(const Options& options) {
  // The configuration is checked before the plug-in is even loaded.
  VornelinkHost::Session settings;
  try {
    // Bad settings surface here as SessionError, the type that run gets for a bad session, and
    // give the same exit code 1.
    settings = VornelinkHost::ReadServeSettings(options.serve);
  } catch (const VornelinkHost::SessionError& error) {
    return Fail(1, error.what());
  }

  const std::optional<VornelinkHost::LoadedPlugin> plugin = LoadNamedPlugin(options);
  if (!plugin) return 3;

  try {
    VornelinkHost::Serve(options.serve, settings, *plugin->factory);
  } catch (const VornelinkHost::ServeError& error) {
    // The error carries its own exit code, since serve can fail in more than one way, for example
    // on its port (5) or its record (4).
    return Fail(error.ExitCode(), error.what());
  }
  return 0;
}

// Reads the whole trace before the server starts, so an unreadable trace ends with 1 and no port
// is opened. No plug-in is loaded on this path.
int Inspect(const Options& options) {
  std::vector<std::string> lines;
  try {
    lines = VornelinkHost::ReadTraceLines(options.traceA);
  } catch (const VornelinkHost::DiffError& error) {
    return Fail(1, error.what());
  }
  // Only the last part of the path is passed on as the trace's name: "runs/a.jsonl" becomes
  // "a.jsonl".
  const std::string name =
      options.traceA == "-" ? "from standard input" : std::filesystem::path(options.traceA).filename().string();
  try {
    VornelinkHost::Inspect(options.serve, name, std::move(lines));
  } catch (const VornelinkHost::ServeError& error) {
    return Fail(error.ExitCode(), error.what());
  }
  return 0;
}

// Keeps to the exit codes of diff(1), which is why it catches every std::exception itself: main
// would turn one into 4, a code that diff does not have.
int Diff(const Options& options) {
  try {
    // The differences go to standard output while the traces are compared; only the verdict
    // becomes the exit code.
    return VornelinkHost::DiffTraces(options.traceA, options.traceB, options.ignore, stdout).Agree() ? 0 : 1;
  } catch (const VornelinkHost::DiffError& error) {
    return Fail(2, error.what());
  } catch (const std::exception& error) {
    // Trouble, as diff(1) counts it, not a difference.
    return Fail(2, std::string("unexpected failure: ") + error.what());
  }
}

}  // namespace

// Parses the arguments, answers --help and --version, and hands the rest to one function per
// command, whose result is the exit code.
int main(int argc, char** argv) {
  Options options;
  try {
    options = ParseArguments(argc, argv);
  } catch (const UsageError& error) {
    // Written here rather than through Fail because of the second line, the hint that only usage
    // errors carry.
    std::fprintf(stderr, "vornelink-host: %s\nTry 'vornelink-host --help'.\n", error.message.c_str());
    return 2;
  }
  // Has to come before the dispatch: with --help or --version the command is empty and would be
  // taken for info.
  if (options.help) return Print(kHelp);
  if (options.version) return Print("vornelink-host " VORNELINK_VERSION "\n");
  try {
    if (options.command == "serve") return Serve(options);
    if (options.command == "inspect") return Inspect(options);
    if (options.command == "diff") return Diff(options);
    // ParseArguments lets only five commands through, and three are dealt with above, so anything
    // that is not run is info.
    return options.command == "run" ? Run(options) : Info(options);
  } catch (const std::exception& error) {
    // Nothing is expected here; a message beats an abort.
    return Fail(4, std::string("unexpected failure: ") + error.what());
  }
}
