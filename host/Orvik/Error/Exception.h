#pragma once

#include <exception>
#include <string>
#include <vector>

#include "Orvik/Platform.h"

namespace Orvik::Error {

// The host's error. Every failure that a host operation reports arrives as
// an Exception (or a class derived from it). Locations are added by the code
// the error passes through, innermost first.
class ORVIK_HOST_API Exception : public std::exception {
 public:
  struct Location {
    std::string file;
    int line;
  };

  Exception();
  explicit Exception(std::string message);
  Exception(const Exception&);
  Exception& operator=(const Exception&);
  ~Exception() override;

  const char* what() const noexcept override;
  const std::string& GetMessage() const noexcept { return message_; }
  const std::vector<Location>& GetLocations() const noexcept { return locations_; }

  // Records a location the error passed; the third argument is reserved and
  // must be 0. Const because the error is often only reachable as a const
  // reference inside a handler.
  const Exception& AddLocation(const char* file, int line, int reserved) const;

  // Throws a copy of this error with its dynamic type. Never returns.
  [[noreturn]] virtual void Rethrow() const;

 protected:
  void SetMessage(std::string message) { message_ = std::move(message); }

 private:
  std::string message_;
  mutable std::vector<Location> locations_;
};

// A failure the caller cannot recover from at the point it occurred; the
// form in which standard exceptions (std::bad_alloc above all) enter the
// host's error handling.
class ORVIK_HOST_API Severe : public Exception {
 public:
  Severe();
  explicit Severe(std::string message);
  ~Severe() override;

  // Fills this error from a standard exception and returns it.
  const Exception& Convert(const std::exception& cause);

  [[noreturn]] void Rethrow() const override;
};

}  // namespace Orvik::Error
