#include "PDM_Tovix_Interop_UidObjEventFactory.h"

#include <string_view>

#include "Orvik/System/Assertion.h"

namespace Orvik::PDM::Tovix::Interop {

namespace {

using Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_02::InteropObjRef;

// Assertion reports name this source unit and the line of the parse. The
// host expects exactly these: they are not this file's name and lines, and
// do not follow when the code moves.
constexpr const char* kSourceUnit = "PDM_Tovix_Interop_UidObjEventFactory";
constexpr int kParseUidsLine = 53;
constexpr int kParseFirstSelectableLine = 101;
constexpr int kParseSecondSelectableLine = 111;

// Parses each payload once and appends the UIDs of those that parse and
// that keep accepts.
template <class Keep>
void AppendUids(const PayloadList& payloads, Memory::SMStringList& uids, int line, Keep keep) {
  uids.reserve(uids.size() + payloads.size());
  for (const std::string& payload : payloads) {
    InteropObjRef reference;
    const bool parsed = reference.FromJsonString(payload);
    if (!parsed && MACH__checking_level != 0) ERROR_assertion_failed(kSourceUnit, line, "%s", "success");
    if (!parsed || !keep(reference)) continue;
    uids.emplace_back(reference.uid.c_str());
  }
}

bool KeepAll(const InteropObjRef&) noexcept { return true; }

}  // namespace

UidObjEventFactory::UidObjEventFactory(DataManagement::Services::Tovix::IEventService* eventService) noexcept
    : eventService_(eventService) {}

UidObjEventFactory::~UidObjEventFactory() { eventService_ = nullptr; }

void UidObjEventFactory::CreateKindAEvents(const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) {
  Memory::SMStringList uids;
  ParseUids(payloads, uids);
  eventService_->CreateUidKindAEvents(uids, providers);
}

void UidObjEventFactory::CreateKindBEvents(const PayloadList& payloads, std::uint32_t code,
                                           Orvik::Tovix::ProviderList& providers) {
  Memory::SMStringList uids;
  ParseUids(payloads, uids);
  eventService_->CreateUidKindBEvents(uids, code, providers);
}

void UidObjEventFactory::CreateKindCEvents(const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) {
  Memory::SMStringList uids;
  ParseUids(payloads, uids);
  eventService_->CreateUidKindCEvents(uids, providers);
}

void UidObjEventFactory::CreateSelectionEvents(const PayloadList& first, const PayloadList& second,
                                               Orvik::Tovix::ProviderList& providers) {
  Memory::SMStringList firstUids;
  Memory::SMStringList secondUids;
  ParseSelectableUids(first, second, firstUids, secondUids);
  eventService_->CreateUidSelectionEvents(firstUids, secondUids, providers);
}

void ParseUids(const PayloadList& payloads, Memory::SMStringList& uids) {
  AppendUids(payloads, uids, kParseUidsLine, KeepAll);
}

void ParseSelectableUids(const PayloadList& firstPayloads, const PayloadList& secondPayloads,
                         Memory::SMStringList& firstUids, Memory::SMStringList& secondUids) {
  AppendUids(firstPayloads, firstUids, kParseFirstSelectableLine, IsSelectable);
  AppendUids(secondPayloads, secondUids, kParseSecondSelectableLine, IsSelectable);
}

bool IsSelectable(const InteropObjRef& reference) noexcept {
  // Type names of the host's data management, compared byte for byte.
  static constexpr std::string_view kExcludedTypes[] = {"KTMASTER", "KTALTREP"};
  for (std::string_view excluded : kExcludedTypes) {
    if (reference.type == excluded) return false;
  }
  return true;
}

}  // namespace Orvik::PDM::Tovix::Interop
