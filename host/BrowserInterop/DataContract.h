#pragma once

#include <string>

#include "Orvik/Platform.h"

namespace Com::Morvane::Dravo::BrowserInterop::Infrastructure::Interop {

// Base of the web client's data contracts.
class DataContract {
 public:
  // Reads one JSON object into the derived contract's members. False for
  // text that is not a valid object of this contract; the contract is then
  // left as it was.
  ORVIK_HOST_API bool FromJsonString(const std::string& json);

  ORVIK_HOST_API ~DataContract();
  ORVIK_HOST_API DataContract& operator=(const DataContract& other);

 protected:
  // Called by the derived contract's constructors, which the contracts
  // library defines; reading is the library's business, so what it keeps
  // per contract class stays opaque here.
  ORVIK_HOST_API explicit DataContract(const void* libraryState) noexcept;
  ORVIK_HOST_API DataContract(const DataContract& other) noexcept;

 private:
  const void* libraryState_;  // the contracts library's, for the derived class
};

}  // namespace Com::Morvane::Dravo::BrowserInterop::Infrastructure::Interop
