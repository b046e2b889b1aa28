/*
 * Passes the host's operations on to the wrapped factory and, when recording, writes them to a
 * session file and their outcome to a trace. An operation packs its arguments into a CallView and
 * hands Recorder::Record a lambda that forwards; Record has Enter write and number the call, runs
 * the lambda without the lock, then has Leave write the trace entry. For a selection change Leave
 * may also resolve the UIDs, to extend the table kept in the session's settings. The shared switch
 * is file_: once Stop empties it, Enter gives no number and calls are merely forwarded.
 */
#include "RecordingFactory.h"

#include <cxxabi.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "JsonWriter.h"
#include "Orvik/DataManagement/Services/Services.h"
#include "Orvik/System/Assertion.h"
#include "Orvik/Tovix/ApplicationEvent.h"
#include "Resolution.h"
#include "SessionFile.h"

namespace Orvik::PDM::Tovix::Interop::Recording {

namespace {

using VornelinkHost::JsonWriter;
using Clock = std::chrono::steady_clock;

// One operation as the host made it.
struct CallView {
  // Goes into the JSON text without escaping, so it must hold no quote, backslash or control
  // character.
  const char* op;
  const ObjectRefList* objects;
  const ObjectRefList* second = nullptr;  // selection changes only
  std::optional<std::uint32_t> code = std::nullopt;
};

// Writes into out the call as a session's calls[i], each payload as text,
// which `run` hands to the plug-in as it stands.
void WriteCall(const CallView& call, std::string& out) {
  // Room for the text with some escapes, and for the longest escaping of
  // the longest string (AppendQuoted), so that the text is not moved.
  std::size_t size = 64;
  std::size_t longest = 0;
  for (const ObjectRefList* refs : {call.objects, call.second}) {
    for (std::size_t i = 0; refs != nullptr && i < refs->size(); ++i) {
      const auto& ref = (*refs)[i];
      size += ref.type.size() + ref.payload.size() + 32;
      longest = std::max({longest, ref.type.size(), ref.payload.size()});
    }
  }
  out.clear();
  // Two references with 8-byte types and 192-byte payloads give size 64 + 2 * 232 = 528 and
  // longest 192, so 528 + 66 + 1152 = 1746 bytes are reserved.
  out.reserve(size + size / 8 + 6 * longest);
  out += "{\"op\":\"";
  out += call.op;
  out += '"';
  // Tests for presence, not value, so a code of 0 is still written.
  if (call.code) out += ",\"code\":" + std::to_string(*call.code);
  const auto list = [&out](const char* name, const ObjectRefList& refs) {
    out += ",\"";
    out += name;
    out += "\":[";
    for (std::size_t i = 0; i < refs.size(); ++i) {
      out += i == 0 ? "{\"type\":" : ",{\"type\":";
      AppendQuoted(out, refs[i].type);
      out += ",\"payload\":";
      AppendQuoted(out, refs[i].payload);
      out += '}';
    }
    out += ']';
  };
  // The pointer decides the shape, not the list's length: a selection change with two empty lists
  // still gets "first":[] and "second":[].
  list(call.second ? "first" : "objects", *call.objects);
  if (call.second) list("second", *call.second);
  out += '}';
}

// A name that cannot be demangled comes back as it stands. The demangler allocates its text with
// malloc, hence std::free, which also accepts the null of a failure.
std::string Demangled(const char* name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string result = status == 0 && text != nullptr ? text : name;
  std::free(text);
  return result;
}

struct ExceptionText {
  std::string type = "unknown";
  std::string message;
};

// Rethrows the error to reach its dynamic type, so error must not be null. An exception outside
// std::exception has a type name at most and no message. Building the strings may itself throw,
// which the callers' own try blocks catch.
ExceptionText Describe(const std::exception_ptr& error) {
  ExceptionText text;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text.type = Demangled(typeid(e).name());
    text.message = e.what();
  } catch (...) {
    if (const std::type_info* info = abi::__cxa_current_exception_type()) text.type = Demangled(info->name());
  }
  return text;
}

// Per event type in the order they first come back: how many providers the
// host got for it (an aggregation counts the providers it holds).
void WriteProviders(JsonWriter& out, const ProviderList& providers, std::size_t from) {
  std::vector<std::pair<Orvik::Tovix::IApplicationEventTypes::Type, std::size_t>> counts;
  // Starts at from, the list's size before the call, so providers that were already there are not
  // counted. A single provider of type 5, an aggregation of three of type 7 and another single of
  // type 5 give 5:2 and 7:3.
  for (std::size_t i = from; i < providers.size(); ++i) {
    const auto& provider = providers[i];
    const auto* aggregation = dynamic_cast<const Orvik::Tovix::EventProviderAggregation*>(provider.get());
    const std::size_t count = aggregation ? aggregation->GetProviders().size() : 1;
    const auto type = provider->GetEventType();
    auto it = counts.begin();
    while (it != counts.end() && it->first != type) ++it;
    if (it == counts.end()) counts.emplace_back(type, count);
    else it->second += count;
  }
  out.BeginArray();
  for (const auto& [type, count] : counts) {
    out.BeginObject();
    out.Key("eventType");
    out.Integer(static_cast<std::int64_t>(type));
    out.Key("count");
    out.Unsigned(count);
    out.EndObject();
  }
  out.EndArray();
}

// What the extra ResolveObjects call gave, or why there is none.
struct Resolved {
  Memory::SMStringList uids;
  DataManagement::UidIdentifierMap identifiers;
  // Empty unless the lookup failed; the text built on failure holds at least ": ", so Leave can
  // test it for emptiness.
  std::string failure;
};

// Needs call.second. The inner handler turns a failed lookup into text for a note; the outer one
// is reached when even that text cannot be built, and its empty result makes Leave stop the
// recording.
std::optional<Resolved> Resolve(const CallView& call) noexcept {
  try {
    std::optional<Resolved> resolved(std::in_place);
    try {
      resolved->uids = SelectionUids(*call.objects, *call.second);
      if (resolved->uids.empty()) return resolved;
      DataManagement::OperationError error;
      DataManagement::Services::ServiceFactory::GetWebAppService()->ResolveObjects(resolved->uids,
                                                                                   resolved->identifiers, error);
    } catch (...) {
      const ExceptionText text = Describe(std::current_exception());
      resolved->failure = text.type + ": " + text.message;
      // Without UIDs, Leave gives Classify nothing to enter from a lookup that broke off halfway.
      resolved->uids.clear();
    }
    return resolved;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

class Recorder {
 public:
  Recorder(const std::string& path, bool resolve)
      : resolve_(resolve), level_(MACH__checking_level), file_(std::in_place, path, Settings()) {}

  // Forwards the call, recording it around.
  template <class Forward>
  void Record(const CallView& call, ProviderList& providers, Forward forward) {
    const std::optional<std::size_t> number = Enter(call);
    if (!number) return forward();
    const std::size_t before = providers.size();
    // Taken after Enter, and the difference is computed before Leave runs, so neither writing the
    // files nor the extra lookup counts towards the call's time.
    const Clock::time_point start = Clock::now();
    try {
      forward();
    } catch (...) {
      // Leave is noexcept and ends its own handlers before it returns, so the bare throw below
      // still rethrows the forwarded call's exception.
      Leave(*number, call, Clock::now() - start, providers, before, std::current_exception());
      throw;
    }
    Leave(*number, call, Clock::now() - start, providers, before, nullptr);
  }

 private:
  // The call's number once it is written, or none when not recording.
  std::optional<std::size_t> Enter(const CallView& call) noexcept {
    const int level = MACH__checking_level;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return std::nullopt;
    try {
      // The first recorded call fixes the session's level, replacing the one read at construction;
      // Settings() notices the change and builds its text anew.
      if (calls_ == 0) level_ = level;
      WriteCall(call, callText_);
      file_->AppendCall(callText_, Settings());
      // The trace entry is written in Leave, so the note waits under the call's number until then.
      if (level != level_)
        levelNotes_.emplace_back(calls_, "the checking level was " + std::to_string(level) + ", the session's " +
                                             std::to_string(level_));
      // Numbers start at 0 and match the call's index in the session. The count rises last, so a
      // call that failed to be written takes no number.
      return calls_++;
    } catch (const std::exception& e) {
      Stop(e.what());
      return std::nullopt;
    }
  }

  void Leave(std::size_t number, const CallView& call, Clock::duration took, const ProviderList& providers,
             std::size_t before, const std::exception_ptr& error) noexcept {
    std::optional<Resolved> resolved;
    // Runs before the lock is taken, so a slow host lookup does not hold up other calls entering
    // or leaving.
    if (resolve_ && call.second) {
      resolved = Resolve(call);
      if (!resolved) {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Another call may have stopped the recording meanwhile, and Stop needs file_ to be set.
        if (file_) Stop("out of memory while resolving UIDs");
        return;
      }
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!file_) return;
    try {
      JsonWriter out(false);
      out.BeginObject();
      out.Key("call");
      out.Unsigned(number);
      out.Key("op");
      out.String(call.op);
      out.Key("nanoseconds");
      out.Integer(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
      if (error) {
        const ExceptionText text = Describe(error);
        out.Key("exception");
        out.BeginObject();
        out.Key("type");
        out.String(text.type);
        out.Key("message");
        out.String(text.message);
        out.EndObject();
      } else {
        out.Key("providers");
        WriteProviders(out, providers, before);
      }
      std::vector<std::string> notes;
      // Enter leaves at most one note per call, so the search ends at the first match; going on
      // after erase would use an invalid iterator.
      for (auto it = levelNotes_.begin(); it != levelNotes_.end(); ++it) {
        if (it->first != number) continue;
        notes.push_back(std::move(it->second));
        levelNotes_.erase(it);
        break;
      }
      if (resolved && !resolved->failure.empty())
        notes.push_back("ResolveObjects failed (" + resolved->failure + "): this call's UIDs are not in the table");
      if (resolved) {
        // The table only grows, so an unchanged length means nothing was added and the settings in
        // the file can stay.
        const std::size_t size = table_.Members().size();
        for (const std::string& uid : table_.Classify(resolved->uids, resolved->identifiers))
          notes.push_back("the host resolved " + uid + " otherwise than the session's table");
        if (table_.Members().size() != size) file_->ReplaceSettings(Settings());
      }
      if (!notes.empty()) {
        if (!warned_) {
          std::fprintf(stderr, "vornelink-recording: %s replays call %zu and later ones otherwise: %s (see %s.trace)\n",
                       file_->Path().c_str(), number, notes.front().c_str(), file_->Path().c_str());
          warned_ = true;
        }
        out.Key("notes");
        out.BeginArray();
        for (const std::string& note : notes) out.String(note);
        out.EndArray();
      }
      out.EndObject();
      // Entries go out in the order calls leave, which can differ from the order they entered when
      // calls overlap; the "call" member ties them together.
      file_->AppendTrace(out.Take());
    } catch (const std::exception& e) {
      Stop(e.what());
    }
  }

  // The members after "calls", made again only when the level or the table
  // (which only grows) changed.
  const std::string& Settings() {
    // Comparing the table's length is enough because its text only grows. The leading comma
    // continues the object after "calls": at level 2 the text begins with a comma, a line break
    // and "checkingLevel": 2. Apart from the constructor, callers hold mutex_.
    if (settings_.empty() || settingsLevel_ != level_ || settingsTable_ != table_.Members().size()) {
      settings_ = ",\n\"checkingLevel\": " + std::to_string(level_) + ",\n\"resolve\": {" + table_.Members() + "}";
      settingsLevel_ = level_;
      settingsTable_ = table_.Members().size();
    }
    return settings_;
  }

  // The caller holds mutex_ and has checked file_, so the message appears once. The path is read
  // before reset destroys its owner.
  void Stop(const char* reason) noexcept {
    std::fprintf(stderr, "vornelink-recording: recording to %s stopped after %zu calls: %s\n",
                 file_->Path().c_str(), calls_, reason);
    file_.reset();
  }

  const bool resolve_;
  std::mutex mutex_;
  int level_;
  std::size_t calls_ = 0;
  bool warned_ = false;
  // Calls under another checking level than the session's, until they leave.
  std::vector<std::pair<std::size_t, std::string>> levelNotes_;
  std::string callText_;  // kept, so that its room is reused
  ResolutionTable table_;
  std::string settings_;
  int settingsLevel_ = 0;
  std::size_t settingsTable_ = 0;
  // Declared last because its initialiser calls Settings(), which reads level_, table_ and the
  // cached text; members are initialised in declaration order.
  std::optional<SessionFile> file_;
};

RecordingFactory::RecordingFactory(ApplicationEventFactory& factory) : factory_(factory) {
  const char* path = std::getenv("VORNELINK_RECORD");
  if (path == nullptr || *path == '\0') return;
  const char* resolve = std::getenv("VORNELINK_RECORD_RESOLVE");
  try {
    // Only the exact text "0" turns resolving off; unset, empty, "00" or "false" leave it on.
    recorder_ = std::make_unique<Recorder>(path, resolve == nullptr || std::string_view(resolve) != "0");
  } catch (const std::exception& e) {
    // The host gets the plug-in's factory all the same.
    std::fprintf(stderr, "vornelink-recording: not recording: %s\n", e.what());
  }
}

// Defaulted here, where Recorder is complete, as the unique_ptr's deleter requires.
RecordingFactory::~RecordingFactory() = default;

void RecordingFactory::CreateKindAEvents(const ObjectRefList& objects, ProviderList& providers) {
  if (!recorder_) return factory_.CreateKindAEvents(objects, providers);
  recorder_->Record({"CreateKindAEvents", &objects}, providers,
                    [&] { factory_.CreateKindAEvents(objects, providers); });
}

void RecordingFactory::CreateKindBEvents(const ObjectRefList& objects, std::uint32_t code, ProviderList& providers) {
  if (!recorder_) return factory_.CreateKindBEvents(objects, code, providers);
  recorder_->Record({"CreateKindBEvents", &objects, nullptr, code}, providers,
                    [&] { factory_.CreateKindBEvents(objects, code, providers); });
}

void RecordingFactory::CreateKindCEvents(const ObjectRefList& objects, ProviderList& providers) {
  if (!recorder_) return factory_.CreateKindCEvents(objects, providers);
  recorder_->Record({"CreateKindCEvents", &objects}, providers,
                    [&] { factory_.CreateKindCEvents(objects, providers); });
}

void RecordingFactory::CreateSelectionEvents(const ObjectRefList& first, const ObjectRefList& second,
                                             ProviderList& providers) {
  if (!recorder_) return factory_.CreateSelectionEvents(first, second, providers);
  // Passing second, even when empty, marks the call as a selection change for WriteCall and Leave.
  recorder_->Record({"CreateSelectionEvents", &first, &second}, providers,
                    [&] { factory_.CreateSelectionEvents(first, second, providers); });
}

RecordingFactory& Decorate(ApplicationEventFactory& factory) {
  // Bound to the first call's factory: a later call with another one gets this same decorator. If
  // the constructor throws, the next call tries again.
  static RecordingFactory decorator(factory);
  return decorator;
}

}  // namespace Orvik::PDM::Tovix::Interop::Recording
