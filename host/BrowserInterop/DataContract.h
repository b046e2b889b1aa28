#pragma once

#include <string>

#include "Orvik/Platform.h"

namespace Com::Morvane::Dravo::BrowserInterop::Infrastructure::Interop {

// How the contracts library reads the members of one contract class; set up
// by that class's constructors.
class ContractReader;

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
  ORVIK_HOST_API explicit DataContract(const ContractReader& reader) noexcept;
  ORVIK_HOST_API DataContract(const DataContract& other) noexcept;

 private:
  const ContractReader* reader_;
};

}  // namespace Com::Morvane::Dravo::BrowserInterop::Infrastructure::Interop
