#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"

#include <cstring>
#include <string_view>
#include <utility>

#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"
#include "Orvik/DataManagement/DatabaseIdentifier.h"
#include "Orvik/Memory/SharedPtr.h"
#include "Orvik/System/Assertion.h"
#include "ProductGrouping.h"
#include "TextIndex.h"

namespace Orvik::PDM::Tovix::Interop {

namespace {

namespace Selection = Com::Morvane::Dravo::BrowserInterop::Solutions::Services::Selection;
using Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Pair;
using DataManagement::DatabaseIdentifier;
using DataManagement::Tovix::ObjectWithContext;
using DataManagement::Tovix::ObjectWithContextList;
using EventData = DataManagement::Tovix::_2016_03::OccurrenceSelectionEventData;

// Assertion reports name this source unit and the line of the parse. The
// host expects exactly these: they are not this file's name and lines, and
// do not follow when the code moves.
constexpr const char* kSourceUnit = "PDM_Tovix_Interop_OccurrenceObjEventFactory";
constexpr int kParse2014Line = 72;
constexpr int kParse2015Line = 97;

// An entry built in place at the end of the list, so that it is not copied
// there; it is removed again unless kept, so that a failure while it is
// filled leaves no half-built entry behind.
class PendingEntry {
 public:
  explicit PendingEntry(OccurrenceEntryList& entries) : entries_(entries), entry_(entries.emplace_back()) {}
  ~PendingEntry() {
    if (!kept_) entries_.pop_back();
  }
  PendingEntry(const PendingEntry&) = delete;
  PendingEntry& operator=(const PendingEntry&) = delete;

  OccurrenceEntry& Get() noexcept { return entry_; }
  void Keep() noexcept { kept_ = true; }

 private:
  OccurrenceEntryList& entries_;
  OccurrenceEntry& entry_;
  bool kept_ = false;
};

bool HoldsNoZero(const std::string& text) noexcept { return std::memchr(text.data(), 0, text.size()) == nullptr; }

// The frame both generations share: room for every payload first, each
// payload parsed once, one entry per payload that parses. Whether the UIDs
// hold a zero byte is looked at here, while the reader's strings are still
// in the cache, so that the steps after this one need not read them to find
// their length.
template <class Occurrences, class FillEntry>
void ParseEntries(const PayloadList& payloads, OccurrenceEntryList& entries, int line, FillEntry fill) {
  if (entries.capacity() < payloads.size()) entries.reserve(payloads.size());
  for (const std::string& payload : payloads) {
    Occurrences selection;
    const bool parsed = selection.FromJsonString(payload);
    if (!parsed && MACH__checking_level != 0) ERROR_assertion_failed(kSourceUnit, line, "%s", "success");
    if (!parsed) continue;
    PendingEntry entry(entries);
    OccurrenceEntry& filled = entry.Get();
    fill(selection, filled);
    filled.uidsWhole =
        HoldsNoZero(filled.product.uid) && HoldsNoZero(filled.productContext.uid) && HoldsNoZero(filled.element.uid);
    entry.Keep();
  }
}

// Assignment from a reference that is about to go: the base as assignment
// copies it, the strings moved rather than copied.
void TakeReference(OccurrenceEntry::Reference& target, OccurrenceEntry::Reference& source) {
  target.Com::Morvane::Dravo::BrowserInterop::Infrastructure::Interop::DataContract::operator=(source);
  target.extra = std::move(source.extra);
  target.uid = std::move(source.uid);
  target.type = std::move(source.type);
}

// The entry's reference that a pair of this key fills, or null. The keys are
// the web client's, spelling included ("Xel0Element"), compared exactly.
OccurrenceEntry::Reference* NamedReference(OccurrenceEntry& entry, std::string_view key) noexcept {
  if (key == "product") return &entry.product;
  if (key == "ProductContextInfo") return &entry.productContext;
  if (key == "Xel0Element") return &entry.element;
  return nullptr;
}

// How many entries ahead AddDataItems asks for the id lists it reads next.
constexpr std::size_t kPrefetchDistance = 8;

// One data item per group; the item copies what it keeps, so the local
// occurrence list goes at once.
void AddDataItems(OccurrenceSelectionEvent& event, const ProductOccurrenceGroupList& groups, bool flag) {
  for (const ProductOccurrenceGroup& group : groups) {
    const auto& lists = group.occurrenceIdLists;
    EventData::SelectedOccurrenceList occurrences;
    occurrences.reserve(lists.size());
    for (std::size_t i = 0; i < lists.size(); ++i) {
      // The entries of a group lie apart in a list far larger than the
      // caches: without asking ahead, each id list costs two memory round
      // trips, its header in the entry and then its strings.
      if (i + 2 * kPrefetchDistance < lists.size()) __builtin_prefetch(lists[i + 2 * kPrefetchDistance]);
      if (i + kPrefetchDistance < lists.size()) __builtin_prefetch(lists[i + kPrefetchDistance]->data());
      const std::vector<std::string>& ids = *lists[i];
      EventData::SelectedOccurrence& occurrence = occurrences.emplace_back();
      occurrence.occurrenceIds.reserve(ids.size());
      for (const std::string& id : ids) occurrence.occurrenceIds.emplace_back(id.c_str());
    }
    Memory::SharedPtr<EventData> item(new EventData(group.productId, occurrences, flag));
    event.AddData(item);
  }
}

// The operations both factories share once payloads are entries; parse is
// the factory's reader of its generation.
using ParseFunction = void (*)(const PayloadList&, OccurrenceEntryList&);

void ParseAndNotifyKindB(ParseFunction parse, const PayloadList& payloads, std::uint32_t code,
                         Orvik::Tovix::ProviderList& providers) {
  OccurrenceEntryList entries;
  parse(payloads, entries);
  NotifyKindB(entries, code, providers);
}

void ParseAndNotifyKindC(ParseFunction parse, const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) {
  OccurrenceEntryList entries;
  parse(payloads, entries);
  NotifyKindC(entries, providers);
}

void ParseAndAppendSelectionEvent(ParseFunction parse, const PayloadList& first, const PayloadList& second,
                                  Orvik::Tovix::ProviderList& providers) {
  OccurrenceEntryList firstEntries;
  parse(first, firstEntries);
  OccurrenceEntryList secondEntries;
  parse(second, secondEntries);
  AppendSelectionEvent(firstEntries, secondEntries, providers);
}

}  // namespace

OccurrenceObjEventFactory::OccurrenceObjEventFactory(
    DataManagement::Services::Tovix::IEventService* eventService) noexcept
    : eventService_(eventService) {}

OccurrenceObjEventFactory::~OccurrenceObjEventFactory() { eventService_ = nullptr; }

void OccurrenceObjEventFactory::CreateKindBEvents(const PayloadList& payloads, std::uint32_t code,
                                                  Orvik::Tovix::ProviderList& providers) {
  ParseAndNotifyKindB(&ParseOccurrenceEntries, payloads, code, providers);
}

void OccurrenceObjEventFactory::CreateKindCEvents(const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) {
  ParseAndNotifyKindC(&ParseOccurrenceEntries, payloads, providers);
}

void OccurrenceObjEventFactory::CreateSelectionEvents(const PayloadList& first, const PayloadList& second,
                                                      Orvik::Tovix::ProviderList& providers) {
  ParseAndAppendSelectionEvent(&ParseOccurrenceEntries, first, second, providers);
}

void OccurrenceObjEventFactory::ParseOccurrenceEntries(const PayloadList& payloads, OccurrenceEntryList& entries) {
  ParseEntries<Selection::_2014_10::OccSelection>(
      payloads, entries, kParse2014Line, [](Selection::_2014_10::OccSelection& selection, OccurrenceEntry& entry) {
        // The selection goes right after: what it holds is moved, not copied.
        TakeReference(entry.product, selection.product);
        TakeReference(entry.element, selection.element);
        entry.occurrenceIds = std::move(selection.occurrenceIds);
      });
}

Occurrence2ObjEventFactory::Occurrence2ObjEventFactory(
    DataManagement::Services::Tovix::IEventService* eventService) noexcept
    : eventService_(eventService) {}

Occurrence2ObjEventFactory::~Occurrence2ObjEventFactory() { eventService_ = nullptr; }

void Occurrence2ObjEventFactory::CreateKindBEvents(const PayloadList& payloads, std::uint32_t code,
                                                   Orvik::Tovix::ProviderList& providers) {
  ParseAndNotifyKindB(&ParseOccurrenceEntries, payloads, code, providers);
}

void Occurrence2ObjEventFactory::CreateKindCEvents(const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) {
  ParseAndNotifyKindC(&ParseOccurrenceEntries, payloads, providers);
}

void Occurrence2ObjEventFactory::CreateSelectionEvents(const PayloadList& first, const PayloadList& second,
                                                       Orvik::Tovix::ProviderList& providers) {
  ParseAndAppendSelectionEvent(&ParseOccurrenceEntries, first, second, providers);
}

void Occurrence2ObjEventFactory::ParseOccurrenceEntries(const PayloadList& payloads, OccurrenceEntryList& entries) {
  ParseEntries<Selection::_2015_10::OccSelection>(
      payloads, entries, kParse2015Line, [](Selection::_2015_10::OccSelection& selection, OccurrenceEntry& entry) {
        entry.occurrenceIds = std::move(selection.occurrenceIds);
        for (const Pair& pair : selection.namedRefs) {
          // A value that does not parse leaves the reference as the contract
          // left it; the entry stays.
          if (OccurrenceEntry::Reference* reference = NamedReference(entry, pair.key)) {
            static_cast<void>(reference->FromJsonString(pair.value));
          }
        }
      });
}

namespace {

// The identifier the service entered for a UID. The map hashes UIDs weakly
// and they come from the web client, so once a lookup walks a long chain its
// keys go into a keyed index for the rest of the list.
class IdentifierLookup {
 public:
  explicit IdentifierLookup(const DataManagement::UidIdentifierMap& identifiers) noexcept
      : identifiers_(identifiers) {}

  const DatabaseIdentifier* operator()(std::string_view uid) {
    if (indexed_) {
      const DatabaseIdentifier** found = index_.Find(uid);
      return found != nullptr ? *found : nullptr;
    }
    std::size_t compared = 0;
    const DatabaseIdentifier* found = identifiers_.FindCounting(uid, compared);
    if (compared >= kLongChain) {
      index_.Reserve(identifiers_.size());
      for (const auto& entry : identifiers_) index_.Insert(entry.key, &entry.value);
      indexed_ = true;
    }
    return found;
  }

 private:
  const DataManagement::UidIdentifierMap& identifiers_;
  TextIndex<const DatabaseIdentifier*> index_;
  bool indexed_ = false;
};

}  // namespace

ProductOccurrenceGroupList GroupByProduct(const OccurrenceEntryList& entries,
                                          const DataManagement::UidIdentifierMap& identifiers) {
  const DatabaseIdentifier unresolved;
  return GroupEntriesByProduct(entries, IdentifierLookup(identifiers), unresolved);
}

void CollectSelectionUids(const OccurrenceEntryList& entries, Memory::SMStringList& uids) {
  for (const OccurrenceEntry& entry : entries) {
    // The choice looks at the whole UID, the copy is cut.
    const std::string& uid = !entry.product.uid.empty() ? entry.product.uid : entry.element.uid;
    if (!uid.empty()) uids.emplace_back(CutUid(entry, uid));
  }
}

ObjectWithContextList BuildObjectsWithContext(const OccurrenceEntryList& entries) {
  ObjectWithContextList objects;
  if (!entries.empty()) objects.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // The UIDs' texts lie apart from the entries; ask for them ahead.
    if (i + kPrefetchDistance < entries.size()) {
      __builtin_prefetch(entries[i + kPrefetchDistance].element.uid.data());
      __builtin_prefetch(entries[i + kPrefetchDistance].productContext.uid.data());
    }
    const OccurrenceEntry& entry = entries[i];
    // Not value-initialised: every member initialises itself, and the
    // object would be zero-filled first.
    Memory::SharedPtr<ObjectWithContext> object(new ObjectWithContext);
    object->uid.assign(CutUid(entry, entry.element.uid));
    // "productContext" is the context key the host's event service reads.
    const std::string_view context = CutUid(entry, entry.productContext.uid);
    object->contextUids.Emplace(std::string_view("productContext"), context.data(), context.size());
    objects.push_back(std::move(object));
  }
  return objects;
}

void NotifyKindB(const OccurrenceEntryList& entries, std::uint32_t code, Orvik::Tovix::ProviderList& providers) {
  ObjectWithContextList objects = BuildObjectsWithContext(entries);
  DataManagement::Services::ServiceFactory::GetTovixEventService()->CreateContextKindBEvents(objects, code, providers);
}

void NotifyKindC(const OccurrenceEntryList& entries, Orvik::Tovix::ProviderList& providers) {
  ObjectWithContextList objects = BuildObjectsWithContext(entries);
  DataManagement::Services::ServiceFactory::GetTovixEventService()->CreateContextKindCEvents(objects, providers);
}

void AppendSelectionEvent(const OccurrenceEntryList& first, const OccurrenceEntryList& second,
                          Orvik::Tovix::ProviderList& providers) {
  Memory::SMStringList uids;
  uids.reserve(first.size() + second.size());
  CollectSelectionUids(first, uids);
  CollectSelectionUids(second, uids);

  DataManagement::UidIdentifierMap identifiers;
  DataManagement::OperationError error;
  DataManagement::Services::ServiceFactory::GetWebAppService()->ResolveObjects(uids, identifiers, error);

  const ProductOccurrenceGroupList firstGroups = GroupByProduct(first, identifiers);
  const ProductOccurrenceGroupList secondGroups = GroupByProduct(second, identifiers);

  Memory::SharedPtr<OccurrenceSelectionEvent> event(new OccurrenceSelectionEvent());
  AddDataItems(*event, firstGroups, true);
  AddDataItems(*event, secondGroups, false);

  Memory::SharedPtr<Orvik::Tovix::IApplicationEventProvider> provider(
      new Orvik::Tovix::BasicApplicationEventProvider(Memory::SharedPtr<Orvik::Tovix::IApplicationEvent>(event)));
  // The last step that can fail: providers changes only if the call succeeds.
  providers.push_back(std::move(provider));
}

}  // namespace Orvik::PDM::Tovix::Interop

template class Orvik::Tovix::BaseApplicationEvent<Orvik::Tovix::IApplicationEventTypes::OccurrenceSelectionChanged,
                                                  Orvik::DataManagement::Tovix::_2016_03::OccurrenceSelectionEventData,
                                                  Orvik::Tovix::_2016_03::VersionConstants>;
