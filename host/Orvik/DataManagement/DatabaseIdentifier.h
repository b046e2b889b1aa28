#pragma once

#include <string_view>

#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Platform.h"

namespace Orvik::DataManagement {

// Identifies a data-management object in the database. The default value
// stands for an object that was not resolved; copies are made, never
// assignments.
class ORVIK_HOST_API DatabaseIdentifier {
 public:
  DatabaseIdentifier() noexcept;
  explicit DatabaseIdentifier(std::string_view text);
  DatabaseIdentifier(const DatabaseIdentifier& other);
  DatabaseIdentifier& operator=(const DatabaseIdentifier&) = delete;
  ~DatabaseIdentifier();

  // Default identifiers equal each other and nothing else.
  bool operator==(const DatabaseIdentifier& other) const noexcept;

  bool IsDefault() const noexcept { return !resolved_; }
  const Memory::SMString& GetText() const noexcept { return text_; }

 private:
  Memory::SMString text_;
  bool resolved_;
};

// Where a host operation records what went wrong; the caller may ignore it.
class ORVIK_HOST_API OperationError {
 public:
  OperationError();
  OperationError(const OperationError&) = delete;
  OperationError& operator=(const OperationError&) = delete;
  virtual ~OperationError();

  void Record(std::string_view message);
  const Memory::SMStringList& GetMessages() const noexcept { return messages_; }

 private:
  Memory::SMStringList messages_;
};

}  // namespace Orvik::DataManagement
