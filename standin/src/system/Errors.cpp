/*
 * Implements an exception that carries a message and a growing list of source locations, and
 * Severe, which can also take over another exception's text.
 */
#include "Orvik/Error/Exception.h"

#include <utility>

namespace Orvik::Error {

Exception::Exception() = default;
Exception::Exception(std::string message) : message_(std::move(message)) {}
Exception::Exception(const Exception&) = default;
Exception& Exception::operator=(const Exception&) = default;
Exception::~Exception() = default;

const char* Exception::what() const noexcept { return message_.c_str(); }

const Exception& Exception::AddLocation(const char* file, int line, int /*reserved*/) const {
  locations_.push_back(Location{file != nullptr ? file : "", line});
  return *this;
}

void Exception::Rethrow() const { throw *this; }

Severe::Severe() = default;
Severe::Severe(std::string message) : Exception(std::move(message)) {}
Severe::~Severe() = default;

const Exception& Severe::Convert(const std::exception& cause) {
  SetMessage(cause.what());
  return *this;
}

// A throw expression copies by static type, so inheriting Exception's version would slice a Severe
// down to an Exception.
void Severe::Rethrow() const { throw *this; }

}  // namespace Orvik::Error
