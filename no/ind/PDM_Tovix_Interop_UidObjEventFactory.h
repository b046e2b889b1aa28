#pragma once

// Type factory of UID object references. Each payload is read as an
// InteropObjRef _2014_02; the UIDs of those that parse go, as one list, to
// the matching operation of the event service given at construction, which
// appends the providers. A payload that does not parse is skipped (with an
// assertion report when the host's checking level is non-zero).
//
// Failures: nothing is caught. An exception from the contracts library, the
// allocator or the event service leaves the operation with every local list
// released; what the service appended before it threw stays in providers.

#include <cstdint>

#include "BrowserInterop/InteropObjRef.h"
#include "IInteropTypeEventFactory.h"
#include "Orvik/DataManagement/Services/Services.h"
#include "Orvik/Memory/CppMemory.h"

namespace Orvik::PDM::Tovix::Interop {

class UidObjEventFactory : public BaseInteropTypeEventFactory {
 public:
  // The service is not owned and must outlive the factory.
  explicit UidObjEventFactory(DataManagement::Services::Tovix::IEventService* eventService) noexcept;
  ~UidObjEventFactory() override;

  // The service is called once per operation, also with empty lists.
  void CreateKindAEvents(const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) override;
  void CreateKindBEvents(const PayloadList& payloads, std::uint32_t code,
                         Orvik::Tovix::ProviderList& providers) override;
  void CreateKindCEvents(const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) override;
  // Leaves out objects of the excluded types (see IsSelectable).
  void CreateSelectionEvents(const PayloadList& first, const PayloadList& second,
                             Orvik::Tovix::ProviderList& providers) override;

 private:
  DataManagement::Services::Tovix::IEventService* eventService_;
};

// Appends the uid of every payload that parses, in payload order, cut at its
// first zero byte; duplicates and empty UIDs are kept.
void ParseUids(const PayloadList& payloads, Memory::SMStringList& uids);

// As ParseUids for each list into its own UID list, leaving out references
// that are not selectable.
void ParseSelectableUids(const PayloadList& firstPayloads, const PayloadList& secondPayloads,
                         Memory::SMStringList& firstUids, Memory::SMStringList& secondUids);

// False when the reference's type is exactly "KTMASTER" or "KTALTREP".
bool IsSelectable(const Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_02::InteropObjRef&
                      reference) noexcept;

}  // namespace Orvik::PDM::Tovix::Interop
