#pragma once

// Type factories of occurrence references, one per generation of the
// payload. Both turn their payloads into OccurrenceEntry records and share
// everything after that:
// - kind B and kind C reports become one ObjectWithContext per entry, handed
//   to the event service that the service locator supplies at that moment;
// - a selection change becomes one OccurrenceSelectionEvent, built here,
//   whose provider is appended last to providers;
// - kind A reports are not handled (the base's no-op).
//
// Failures: nothing is caught. An exception leaves the operation with
// everything local released; a selection change then leaves providers
// untouched, a notification leaves what the service appended before it
// threw.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "BrowserInterop/InteropObjRef.h"
#include "IInteropTypeEventFactory.h"
#include "Orvik/DataManagement/Services/Services.h"
#include "Orvik/DataManagement/Tovix/ObjectWithContext.h"
#include "Orvik/DataManagement/Tovix/OccurrenceSelectionEventData.h"
#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Tovix/ApplicationEvent.h"
#include "Orvik/Tovix/BaseApplicationEvent.h"

namespace Orvik::PDM::Tovix::Interop {

// The library's own event: a change of occurrence selection, one data item
// per product and list.
using OccurrenceSelectionEvent =
    Orvik::Tovix::BaseApplicationEvent<Orvik::Tovix::IApplicationEventTypes::OccurrenceSelectionChanged,
                                       DataManagement::Tovix::_2016_03::OccurrenceSelectionEventData,
                                       Orvik::Tovix::_2016_03::VersionConstants>;

// One parsed occurrence; owns copies of everything it holds.
struct OccurrenceEntry {
  using Reference = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_02::InteropObjRef;

  // Provided, so that an entry made in place with no arguments is not
  // zero-filled before its members are constructed.
  OccurrenceEntry() {}

  Reference product;
  Reference productContext;  // always empty for the _2014_10 generation
  Reference element;
  std::vector<std::string> occurrenceIds;
  // Set by the parse when none of the three UIDs holds a zero byte: each
  // UID cut at its first zero byte is then the whole of it, and its length
  // is known without reading it again. False, the default, has every user
  // find the cut.
  bool uidsWhole = false;
};

// One of the entry's UIDs up to its first zero byte, as a copy from its
// c_str() takes it.
inline std::string_view CutUid(const OccurrenceEntry& entry, const std::string& uid) noexcept {
  return entry.uidsWhole ? std::string_view(uid) : std::string_view(uid.c_str());
}

using OccurrenceEntryList = std::vector<OccurrenceEntry, Memory::SMAlloc<OccurrenceEntry>>;

class OccurrenceObjEventFactory : public BaseInteropTypeEventFactory {
 public:
  // The service is not owned and not used: the operations ask the service
  // locator on every call.
  explicit OccurrenceObjEventFactory(DataManagement::Services::Tovix::IEventService* eventService) noexcept;
  ~OccurrenceObjEventFactory() override;

  void CreateKindBEvents(const PayloadList& payloads, std::uint32_t code,
                         Orvik::Tovix::ProviderList& providers) override;
  void CreateKindCEvents(const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) override;
  void CreateSelectionEvents(const PayloadList& first, const PayloadList& second,
                             Orvik::Tovix::ProviderList& providers) override;

  // Appends one entry per payload that parses as OccSelection _2014_10, in
  // payload order; the product context stays empty. Reserves room for all
  // payloads first. On an exception the entries completed so far stay; the
  // one being built does not.
  static void ParseOccurrenceEntries(const PayloadList& payloads, OccurrenceEntryList& entries);

 private:
  DataManagement::Services::Tovix::IEventService* eventService_;
};

class Occurrence2ObjEventFactory : public BaseInteropTypeEventFactory {
 public:
  // As OccurrenceObjEventFactory.
  explicit Occurrence2ObjEventFactory(DataManagement::Services::Tovix::IEventService* eventService) noexcept;
  ~Occurrence2ObjEventFactory() override;

  void CreateKindBEvents(const PayloadList& payloads, std::uint32_t code,
                         Orvik::Tovix::ProviderList& providers) override;
  void CreateKindCEvents(const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) override;
  void CreateSelectionEvents(const PayloadList& first, const PayloadList& second,
                             Orvik::Tovix::ProviderList& providers) override;

  // As the _2014_10 parse, reading OccSelection _2015_10: the pairs keyed
  // exactly "product", "ProductContextInfo" and "Xel0Element" are read into
  // the entry's references in pair order (a repeated key is read again into
  // the same reference); other keys are ignored, and a pair value that does
  // not parse neither drops the entry nor reports.
  static void ParseOccurrenceEntries(const PayloadList& payloads, OccurrenceEntryList& entries);

 private:
  DataManagement::Services::Tovix::IEventService* eventService_;
};

// For each entry, its product UID if non-empty, else its element UID if
// non-empty, else nothing; cut at a zero byte, repetitions kept.
void CollectSelectionUids(const OccurrenceEntryList& entries, Memory::SMStringList& uids);

// One object per entry, in entry order: uid from the element, contextUids
// holding only "productContext" -> the product context's uid (both cut at a
// zero byte), everything else default. On an exception nothing is left.
DataManagement::Tovix::ObjectWithContextList BuildObjectsWithContext(const OccurrenceEntryList& entries);

// Build the objects, then call the locator's event service once, also for
// no entries. The service is not called when building fails.
void NotifyKindB(const OccurrenceEntryList& entries, std::uint32_t code, Orvik::Tovix::ProviderList& providers);
void NotifyKindC(const OccurrenceEntryList& entries, Orvik::Tovix::ProviderList& providers);

// Resolves the entries' UIDs through the web-application service (called
// also for none), groups each list's entries by product identifier (entries
// without a product UID are left out; unresolved products share the default
// identifier) and appends the provider of one OccurrenceSelectionEvent
// holding the first list's groups (flag true), then the second's (flag
// false). Strong guarantee for providers.
void AppendSelectionEvent(const OccurrenceEntryList& first, const OccurrenceEntryList& second,
                          Orvik::Tovix::ProviderList& providers);

}  // namespace Orvik::PDM::Tovix::Interop
