// Reads a reference through the stand-in contracts library and copies it
// with this module's own copy of the contract operations.

#include "BrowserInterop/InteropObjRef.h"

namespace Core = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core;

int main() {
  Core::_2014_10::InteropObjRef read;
  if (!read.FromJsonString(R"({"type": "UidObject", "payload": "{}"})")) return 1;
  Core::_2014_10::InteropObjRef copy;
  copy = read;
  return copy.type == Core::_2014_10::InteropObjRef::UID_TYPE() && copy.payload == "{}" ? 0 : 2;
}
