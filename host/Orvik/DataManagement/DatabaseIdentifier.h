#pragma once

#include <cstdint>
#include <string_view>

#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Platform.h"

namespace Orvik::DataManagement {

// Identifies a data-management object in the database. The default value
// stands for an object that was not resolved; copies are made, never
// assignments. A hash of the text, made once, lets unequal identifiers
// differ without reading their texts.
class ORVIK_HOST_API DatabaseIdentifier {
 public:
  DatabaseIdentifier() noexcept;
  explicit DatabaseIdentifier(std::string_view text);
  DatabaseIdentifier(const DatabaseIdentifier& other);
  DatabaseIdentifier& operator=(const DatabaseIdentifier&) = delete;
  ~DatabaseIdentifier();

  // Default identifiers equal each other and nothing else; resolved ones
  // are equal when their texts are. Texts are read only when the hashes
  // agree.
  bool operator==(const DatabaseIdentifier& other) const noexcept;

  bool IsDefault() const noexcept { return !resolved_; }
  const Memory::SMString& GetText() const noexcept { return text_; }

 private:
  // What a comparison reads first comes first.
  std::uint64_t hash_;
  bool resolved_;
  Memory::SMString text_;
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
