#pragma once

// What the stand-in contracts library read: every FromJsonString made on the
// calling thread while recording is on, in the order made, with the reason
// of each refusal. This is the stand-in's own diagnostic beside the
// contracts; what FromJsonString answers never depends on it.
//
// Recording is off unless a host program turns it on, per thread. Records
// live on the ordinary heap, never in the host allocator, so that turning it
// on leaves the host allocations of a call as they were. A refusal is read a
// second time to find its reason, which only costs a refused text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Orvik/Platform.h"

namespace Standin {

enum class ContractKind : std::uint8_t {
  ObjRef,        // InteropObjRef _2014_02
  TypedRef,      // InteropObjRef _2014_10
  Pair,          // Pair
  OccSelection,  // OccSelection _2014_10
  OccSelection2  // OccSelection _2015_10
};

// The contract's class as the contracts library's namespaces name it,
// e.g. "InteropObjRef _2014_02".
ORVIK_HOST_API std::string_view ContractName(ContractKind kind) noexcept;

struct ContractRead {
  ContractKind contract = ContractKind::ObjRef;
  bool ok = false;
  // After the read, whether the UID that names the object is empty: the uid
  // of an InteropObjRef _2014_02, the product's uid of an OccSelection
  // _2014_10; false for the other contracts.
  bool uidEmpty = false;
  // Bytes of the text read, at most UINT32_MAX.
  std::uint32_t size = 0;
  // A refused read's reason in ContractReads::reasons; of an OccSelection
  // _2015_10 read that succeeded, its first key in ContractReads::pairKeys.
  std::uint32_t detail = 0;
  // Of an OccSelection _2015_10 read that succeeded: how many named
  // references it holds.
  std::uint32_t keyCount = 0;
};

struct ContractReads {
  std::vector<ContractRead> reads;
  // For example "product.uid: expected a string, got a number, at byte 27":
  // the member's path in the text (none for the text as a whole), what was
  // wrong, and the offset of the byte where it was found.
  std::vector<std::string> reasons;
  // The keys of the named references of the OccSelection _2015_10 reads
  // that succeeded, each read's in their order.
  std::vector<std::string> pairKeys;

  std::string_view Why(const ContractRead& read) const { return read.ok ? std::string_view() : reasons[read.detail]; }
  std::span<const std::string> Keys(const ContractRead& read) const {
    if (!read.ok || read.contract != ContractKind::OccSelection2) return {};
    return std::span<const std::string>(pairKeys).subspan(read.detail, read.keyCount);
  }
};

// Appends key to a member path as reasons write it: ".name" for a plain
// name (no dot at the start), else ["..."] with JSON escapes.
ORVIK_HOST_API void AppendPathKey(std::string& path, std::string_view key);

// Turns recording on the calling thread on or off; turning it off drops
// what was recorded.
ORVIK_HOST_API void RecordContractReads(bool on);

// Makes room for this many records on the calling thread, so that the
// record of a large call does not grow as it goes. Throws std::bad_alloc.
ORVIK_HOST_API void ReserveContractReads(std::size_t reads);

// What was recorded on the calling thread since the last take.
ORVIK_HOST_API ContractReads TakeContractReads();

// The reason why the contracts library refuses text for a contract of kind,
// as a refused read records it; empty when it does not refuse it. Reads the
// text as FromJsonString does, and then again to find the position.
ORVIK_HOST_API std::string ExplainContractRead(ContractKind kind, std::string_view text);

}  // namespace Standin
