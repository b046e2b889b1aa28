/*
 * Records failed assertions, callback registrations and localisation names so that they can be
 * read back later. Assertion reports are kept per thread and need no lock; the rest sits in one
 * Registry, whose mutex each access takes, and the getters return copies made under it. The live
 * list shrinks as callback registrants are destroyed, while the log keeps both events until it is
 * cleared.
 */
#include "Standin/Diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Orvik/System/Assertion.h"
#include "Orvik/System/Registrants.h"
#include "system/Immortal.h"

namespace Standin {
namespace {

// A report is visible just to the thread that raised it; taking reports on another thread does not
// return it.
thread_local std::vector<AssertionReport> assertionReports;

struct Registration {
  const void* registrant;
  const char* namePointer;  // as given; with registrant, identifies the entry
  std::string name;
  void* object;
};

// Process-wide; registrants of modules unloaded during exit still find it.
struct Registry {
  std::mutex mutex;
  std::vector<Registration> live;  // in order of registration
  std::vector<RegistrationEvent> log;
  std::vector<std::string> localisationNames;
};

Registry& TheRegistry() { return Detail::Immortal<Registry>(); }

std::string Format(const char* format, va_list args) {
  va_list again;
  // The measuring pass uses up args, so the writing pass needs a copy of its own.
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (length > 0) {
    // One extra byte for the terminator vsnprintf writes, cut off again below: "abc" measures 3,
    // is written into 4 and ends as 3. An empty or failed format leaves the text empty.
    text.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  return text;
}

}  // namespace

std::vector<AssertionReport> TakeAssertionReports() { return std::exchange(assertionReports, {}); }

std::vector<RegistrationEvent> GetRegistrationLog() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.log;
}

void ClearRegistrationLog() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  registry.log.clear();
}

std::vector<std::string> GetCallbackNames() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  std::vector<std::string> names;
  names.reserve(registry.live.size());
  for (const Registration& entry : registry.live) names.push_back(entry.name);
  return names;
}

std::vector<std::string> GetLocalisationNames() {
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mutex);
  return registry.localisationNames;
}

}  // namespace Standin

extern "C" {

int MACH__checking_level = 0;

// Returns after recording, so the caller runs on past the failed assertion. The report holds both
// the raw format and the expanded text; null pointers become empty strings.
void ERROR_assertion_failed(const char* file, int line, const char* format, ...) {
  std::string text;
  if (format != nullptr) {
    va_list args;
    va_start(args, format);
    text = Standin::Format(format, args);
    va_end(args);
  }
  Standin::assertionReports.push_back(
      Standin::AssertionReport{file != nullptr ? file : "", line, format != nullptr ? format : "", std::move(text)});
}

}  // extern "C"

namespace Orvik::System {

LibraryCallbackRegistrant::LibraryCallbackRegistrant(const char* name, void* object) : name_(name), object_(object) {
  Standin::Registry& registry = Standin::TheRegistry();
  std::string text = name != nullptr ? name : "";
  std::lock_guard lock(registry.mutex);
  // Copies text, because the log entry below moves from it.
  registry.live.push_back({this, name, text, object});
  try {
    registry.log.push_back({Standin::RegistrationEvent::CallbackRegistered, std::move(text), object});
  } catch (...) {
    // No destructor runs for an object whose constructor threw, so without this the entry would
    // stay behind with a dangling registrant.
    registry.live.pop_back();
    throw;
  }
}

LibraryCallbackRegistrant::~LibraryCallbackRegistrant() {
  Standin::Registry& registry = Standin::TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Compares the name by address, not by its characters, so entries with equal text stay distinct.
  auto entry = std::find_if(registry.live.begin(), registry.live.end(),
                            [this](const Standin::Registration& r) { return r.registrant == this && r.namePointer == name_; });
  if (entry == registry.live.end()) return;
  try {
    registry.log.push_back({Standin::RegistrationEvent::CallbackWithdrawn, entry->name, object_});
  } catch (...) {
    // The withdrawal itself must happen; only its log entry is lost.
  }
  registry.live.erase(entry);
}

void* LibraryCallbackRegistrant::Lookup(const char* name) {
  // Comparing a std::string with a null pointer is undefined, so null is answered before the
  // search.
  if (name == nullptr) return nullptr;
  Standin::Registry& registry = Standin::TheRegistry();
  std::lock_guard lock(registry.mutex);
  // Newest first, so a later registration hides an earlier one of the same name until it is
  // withdrawn: after A then B, the lookup gives B's object, and A's again once B is destroyed.
  for (auto entry = registry.live.rbegin(); entry != registry.live.rend(); ++entry) {
    if (entry->name == name) return entry->object;
  }
  return nullptr;
}

namespace L10N {

LibraryRegistrant::LibraryRegistrant(const char* libraryName) {
  Standin::Registry& registry = Standin::TheRegistry();
  std::string text = libraryName != nullptr ? libraryName : "";
  std::lock_guard lock(registry.mutex);
  // Apart from the rollback below, nothing takes a name out again, and duplicates are kept.
  registry.localisationNames.push_back(text);
  try {
    registry.log.push_back({Standin::RegistrationEvent::LocalisationRegistered, std::move(text), nullptr});
  } catch (...) {
    registry.localisationNames.pop_back();
    throw;
  }
}

}  // namespace L10N
}  // namespace Orvik::System
