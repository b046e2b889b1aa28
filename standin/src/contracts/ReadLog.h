#pragma once

// The recording side of Standin/ContractReads.h, for FromJsonString.

#include <string_view>

#include "BrowserInterop/DataContract.h"
#include "Standin/ContractReads.h"

namespace Standin::Internal {

// Whether reads are recorded on the calling thread.
bool RecordingReads() noexcept;

// The record of one read. It is made before the read, so that a failure to
// record (std::bad_alloc) comes before the contract can change, and it is
// dropped again unless Finish is called.
class PendingRead {
 public:
  PendingRead(ContractKind kind, std::string_view text);
  ~PendingRead();
  PendingRead(const PendingRead&) = delete;
  PendingRead& operator=(const PendingRead&) = delete;

  // Completes the record from the read's answer and the contract as it
  // stands after it; a refusal is explained here. Throws std::bad_alloc.
  void Finish(bool ok, const Com::Morvane::Dravo::BrowserInterop::Infrastructure::Interop::DataContract& contract);

 private:
  ContractKind kind_;
  std::string_view text_;
  bool finished_ = false;
};

}  // namespace Standin::Internal
