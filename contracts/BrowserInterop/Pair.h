#pragma once

#include <string>

#include "BrowserInterop/DataContract.h"
#include "BrowserInterop/Export.h"
#include "Orvik/Platform.h"

namespace Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services {

// A named value; laid out like InteropObjRef _2014_10, whose operations it
// shares.
class Pair : public Interop::DataContract {
 public:
  ORVIK_HOST_API Pair();
  ORVIK_HOST_API Pair(const Pair& other);
  VORNELINK_CONTRACT_API ~Pair();
  VORNELINK_CONTRACT_API Pair& operator=(const Pair& other);

  std::string key;
  std::string value;
};

}  // namespace Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services
