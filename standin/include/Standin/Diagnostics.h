#pragma once

// What the stand-in system library saw: assertion reports and
// registrations.

#include <string>
#include <vector>

#include "Orvik/Platform.h"

namespace Standin {

struct AssertionReport {
  std::string file;
  int line = 0;
  std::string format;
  std::string text;  // the format applied to its arguments

  bool operator==(const AssertionReport&) const = default;
};

// Reports made on the calling thread since the last call, oldest first.
ORVIK_HOST_API std::vector<AssertionReport> TakeAssertionReports();

struct RegistrationEvent {
  enum Kind { CallbackRegistered, CallbackWithdrawn, LocalisationRegistered };
  Kind kind;
  std::string name;
  void* object = nullptr;  // null for localisation

  bool operator==(const RegistrationEvent&) const = default;
};

// Every registration event of the process, oldest first.
ORVIK_HOST_API std::vector<RegistrationEvent> GetRegistrationLog();
ORVIK_HOST_API void ClearRegistrationLog();

// Names currently registered with the callback registrant, in order of
// registration, and every name ever given to the localisation registrant.
ORVIK_HOST_API std::vector<std::string> GetCallbackNames();
ORVIK_HOST_API std::vector<std::string> GetLocalisationNames();

}  // namespace Standin
