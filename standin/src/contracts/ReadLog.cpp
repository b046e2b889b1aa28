/*
 * Keeps a per-thread log of contract reads and explains why a text was refused. While recording is
 * on, FromJsonString makes a PendingRead before parsing and calls Finish afterwards; an entry
 * whose Finish did not complete is dropped by the destructor. Reasons and pair keys sit in side
 * lists that entries refer to by index, so all three lists are taken or cleared together.
 */
#include "ReadLog.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"
#include "Reasons.h"

namespace Standin {

namespace {

namespace BI = Com::Morvane::Dravo::BrowserInterop;
using BI::Infrastructure::Interop::DataContract;
using ObjRef = BI::Infrastructure::Services::Core::_2014_02::InteropObjRef;
using TypedRef = BI::Infrastructure::Services::Core::_2014_10::InteropObjRef;
using OccSelection1 = BI::Solutions::Services::Selection::_2014_10::OccSelection;
using OccSelection2 = BI::Solutions::Services::Selection::_2015_10::OccSelection;

thread_local bool recording = false;
thread_local ContractReads recorded;

}  // namespace

std::string_view ContractName(ContractKind kind) noexcept {
  switch (kind) {
    case ContractKind::ObjRef: return "InteropObjRef _2014_02";
    case ContractKind::TypedRef: return "InteropObjRef _2014_10";
    case ContractKind::Pair: return "Pair";
    case ContractKind::OccSelection: return "OccSelection _2014_10";
    case ContractKind::OccSelection2: return "OccSelection _2015_10";
  }
  return "";
}

// Appends one step to a path: after "product", the key uid gives product.uid, while "a b" gives
// product["a b"]. An empty key or one starting with a digit is quoted too.
void AppendPathKey(std::string& path, std::string_view key) {
  const auto plain = [](char c, bool first) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || (!first && c >= '0' && c <= '9');
  };
  bool isPlain = !key.empty();
  for (std::size_t i = 0; i < key.size() && isPlain; ++i) isPlain = plain(key[i], i == 0);
  if (isPlain) {
    if (!path.empty()) path += '.';
    path += key;
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  path += "[\"";
  for (const char c : key) {
    // Unsigned, so that UTF-8 bytes from 0x80 up are not negative and taken for control
    // characters; they are copied as they are.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      path += '\\';
      path += c;
    } else if (byte < 0x20) {
      path += "\\u00";
      path += kHex[byte >> 4];
      path += kHex[byte & 15];
    } else {
      path += c;
    }
  }
  path += "\"]";
}

void RecordContractReads(bool on) {
  recording = on;
  // Switching off discards what was not taken; switching on keeps it.
  if (!on) recorded = ContractReads();
}

void ReserveContractReads(std::size_t reads) {
  if (recording) recorded.reads.reserve(recorded.reads.size() + reads);
}

ContractReads TakeContractReads() { return std::exchange(recorded, ContractReads()); }

std::string ExplainContractRead(ContractKind kind, std::string_view text) {
  // Not a read of the host program's: it is not recorded.
  const bool wasRecording = std::exchange(recording, false);
  // Puts the flag back even when the copy or the read throws.
  struct Restore {
    bool on;
    ~Restore() { recording = on; }
  } restore{wasRecording};
  const std::string copy(text);
  bool ok = false;
  switch (kind) {
    case ContractKind::ObjRef: ok = ObjRef().FromJsonString(copy); break;
    case ContractKind::TypedRef: ok = TypedRef().FromJsonString(copy); break;
    case ContractKind::Pair: ok = BI::Infrastructure::Services::Pair().FromJsonString(copy); break;
    case ContractKind::OccSelection: ok = OccSelection1().FromJsonString(copy); break;
    case ContractKind::OccSelection2: ok = OccSelection2().FromJsonString(copy); break;
  }
  return ok ? std::string() : Internal::ExplainRefusal(kind, text);
}

namespace Internal {

bool RecordingReads() noexcept { return recording; }

PendingRead::PendingRead(ContractKind kind, std::string_view text) : kind_(kind), text_(text) {
  // Holds the entry's place, which Finish fills through back(); no other read may be recorded on
  // this thread in between.
  recorded.reads.emplace_back();
}

PendingRead::~PendingRead() {
  if (!finished_) recorded.reads.pop_back();
}

void PendingRead::Finish(bool ok, const DataContract& contract) {
  ContractRead read;
  read.contract = kind_;
  read.ok = ok;
  read.size = static_cast<std::uint32_t>(std::min<std::size_t>(text_.size(), UINT32_MAX));
  // After a refusal this is the uid the contract held before the read, as a refused read changes
  // nothing.
  if (kind_ == ContractKind::ObjRef) read.uidEmpty = static_cast<const ObjRef&>(contract).uid.empty();
  if (kind_ == ContractKind::OccSelection)
    read.uidEmpty = static_cast<const OccSelection1&>(contract).product.uid.empty();
  if (!ok) {
    // The index the reason is about to get, so it is taken before the push.
    read.detail = static_cast<std::uint32_t>(recorded.reasons.size());
    recorded.reasons.push_back(ExplainRefusal(kind_, text_));
  } else if (kind_ == ContractKind::OccSelection2) {
    const auto& pairs = static_cast<const OccSelection2&>(contract).namedRefs;
    // The keys form one run: with 5 keys already held and 2 pairs read, detail is 5 and keyCount
    // 2.
    read.detail = static_cast<std::uint32_t>(recorded.pairKeys.size());
    read.keyCount = static_cast<std::uint32_t>(pairs.size());
    const std::size_t before = recorded.pairKeys.size();
    try {
      for (const auto& pair : pairs) recorded.pairKeys.push_back(pair.key);
    } catch (...) {
      // Drops the keys already added, since the destructor removes only the entry.
      recorded.pairKeys.resize(before);
      throw;
    }
  }
  recorded.reads.back() = read;
  // Set last, so that a throw anywhere above leaves the entry to be dropped.
  finished_ = true;
}

}  // namespace Internal

}  // namespace Standin
