/*
 * Answers the same kinds of calls as the library with ordinary standard containers, as something
 * to measure it against. A call copies the payloads into groups by type name, parses each group it
 * knows through the chosen reader, and turns the results into providers in a local list. Aggregate
 * then folds that list into one Aggregation per provider type and appends those to the caller's
 * list. When a log is set, the service calls are recorded on the way. Groups are visited in hash
 * order, so the order of the log and of the providers across types is not fixed.
 */
#include "Peer.h"

#include <algorithm>
#include <utility>

#include "BrowserInterop/InteropObjRef.h"
#include "PeerReaders.h"

namespace VornelinkBench::Peer {

namespace {

using Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;
using Detail::Entry;
using Detail::Reader;

struct ObjectWithContext {
  std::string uid;
  std::unordered_map<std::string, std::string> contextUids;
};

using Payloads = std::vector<std::string>;

// Built on the first call and kept, so that comparing a group's type name constructs no string.
const std::string& UidType() {
  static const std::string type = InteropObjRef::UID_TYPE();
  return type;
}
const std::string& OccurrenceType() {
  static const std::string type = InteropObjRef::OCCURRENCE_TYPE();
  return type;
}
const std::string& Occurrence2Type() {
  static const std::string type = InteropObjRef::OCCURRENCE2_TYPE();
  return type;
}

// The event service's side: it sees the list and answers with a provider.
template <class List>
[[gnu::noinline]] void Notify(int type, const List& list, ProviderList& providers) {
  // Only the emptiness of the list decides: an empty one adds no provider, and the event carries
  // nothing from the list.
  if (!list.empty()) providers.push_back(std::make_shared<Provider>(type, std::make_shared<Event>()));
}

void Record(ServiceLog* log, ServiceCall call) {
  if (log != nullptr) log->push_back(std::move(call));
}

// Any type but the Occurrence one is read as Occurrence2, so callers must pass one of these two. A
// payload the reader rejects is dropped, and the result can be shorter than the input.
std::vector<Entry> ParseEntries(const Reader& reader, const std::string& type, Payloads& payloads) {
  const bool occurrence2 = type != OccurrenceType();
  std::vector<Entry> entries;
  for (std::string& payload : payloads) {
    Entry entry;
    if (reader.parseEntry(occurrence2, payload, entry)) entries.push_back(std::move(entry));
  }
  return entries;
}

// Copies every payload, which lets the readers take them as mutable strings while the caller's
// list stays as it was.
std::unordered_map<std::string, Payloads> GroupByType(const ObjectRefList& objects) {
  std::unordered_map<std::string, Payloads> groups;
  for (const auto& ref : objects) groups[ref.type].push_back(ref.payload);
  return groups;
}

std::vector<std::string> ParseUids(const Reader& reader, Payloads& payloads, bool selectableOnly) {
  std::vector<std::string> uids;
  // Both strings are reused from payload to payload, so a reader that reports success must have
  // set the two of them; otherwise the previous payload's values would carry over.
  std::string uid, type;
  for (std::string& payload : payloads) {
    if (!reader.parseUid(payload, uid, type)) continue;
    if (selectableOnly && (type == "KTMASTER" || type == "KTALTREP")) continue;
    uids.push_back(uid);
  }
  return uids;
}

void NotifyUids(ServiceLog* log, const char* op, int eventType, const std::vector<std::string>& uids,
                ProviderList& providers) {
  // Tested here as well as in Record, because the braces copy the whole UID list before Record
  // could look at the log.
  if (log != nullptr) Record(log, {op, uids, {}, {}});
  Notify(eventType, uids, providers);
}

void NotifyObjects(ServiceLog* log, int eventType, const std::vector<Entry>& entries, ProviderList& providers) {
  std::vector<std::shared_ptr<ObjectWithContext>> objects;
  for (const Entry& entry : entries) {
    auto object = std::make_shared<ObjectWithContext>();
    object->uid = entry.element;
    object->contextUids["productContext"] = entry.productContext;
    objects.push_back(object);
  }
  if (log != nullptr) {
    ServiceCall call{"CreateContextKindCEvents", {}, {}, {}};
    for (const auto& object : objects) call.objects.emplace_back(object->uid, object->contextUids["productContext"]);
    Record(log, std::move(call));
  }
  Notify(eventType, objects, providers);
}

// Groups the entries by resolved identifier, in order of first appearance, and adds one item per
// group. Products without an identifier all share the empty one: if A and B resolve to X and C to
// nothing, the result is an item X with two occurrences and an item with an empty id and one.
// Entries that name no product are left out.
void AddItems(const std::vector<Entry>& entries, const std::unordered_map<std::string, std::string>& ids, bool first,
              SelectionEvent& event) {
  std::vector<Item> groups;
  std::unordered_map<std::string, std::size_t> groupOf;
  for (const Entry& entry : entries) {
    if (entry.product.empty()) continue;
    auto id = ids.find(entry.product);
    const std::string productId = id != ids.end() ? id->second : std::string();
    // The map holds indexes, since pointers into groups would dangle when the vector grows. The
    // size passed here is stored only for a new id, and is then the index of the item pushed next.
    auto [slot, added] = groupOf.try_emplace(productId, groups.size());
    if (added) groups.push_back(Item{productId, {}, first});
    groups[slot->second].occurrences.push_back(entry.occurrenceIds);
  }
  for (Item& group : groups) event.items.push_back(std::make_shared<Item>(std::move(group)));
}

}  // namespace

Event::~Event() = default;
Provider::~Provider() = default;

void SelectionEvent::Merge(const SelectionEvent& other) {
  for (const auto& item : other.items) {
    // Searches the items added by this merge too, so equal items within other also collapse: A, B
    // merged with B, C, C gives A, B, C. The cost grows with the product of both sizes. Items are
    // shared with other, not copied.
    bool present = std::any_of(items.begin(), items.end(), [&](const auto& mine) { return *item == *mine; });
    if (!present) items.push_back(item);
  }
}

Pipeline::Pipeline(const std::map<std::string, std::string>& resolution, Json json)
    : resolution_(resolution.begin(), resolution.end()),
      reader_(json == Json::RapidJson ? &Detail::RAPIDJSON_READER : &Detail::NLOHMANN_READER) {}

void Pipeline::CreateKindAEvents(const ObjectRefList& objects, ProviderList& providers) const {
  ProviderList local;
  for (auto& [type, payloads] : GroupByType(objects)) {
    // Occurrences report nothing of this kind.
    if (type == UidType()) NotifyUids(log_, "CreateUidKindAEvents", 1, ParseUids(*reader_, payloads, false), local);
  }
  Aggregate(local, providers);
}

// UID and occurrence groups all report type 3, so up to three providers end in a single
// Aggregation.
void Pipeline::CreateKindCEvents(const ObjectRefList& objects, ProviderList& providers) const {
  ProviderList local;
  for (auto& [type, payloads] : GroupByType(objects)) {
    if (type == UidType()) {
      NotifyUids(log_, "CreateUidKindCEvents", 3, ParseUids(*reader_, payloads, false), local);
    } else if (type == OccurrenceType() || type == Occurrence2Type()) {
      NotifyObjects(log_, 3, ParseEntries(*reader_, type, payloads), local);
    }
  }
  Aggregate(local, providers);
}

void Pipeline::CreateSelectionEvents(const ObjectRefList& first, const ObjectRefList& second,
                                     ProviderList& providers) const {
  // Pairs both lists under one type, so a type found in only one of them still gets its group,
  // with the other half empty.
  std::unordered_map<std::string, std::pair<Payloads, Payloads>> groups;
  for (const auto& ref : first) groups[ref.type].first.push_back(ref.payload);
  for (const auto& ref : second) groups[ref.type].second.push_back(ref.payload);

  ProviderList local;
  for (auto& [type, lists] : groups) {
    if (type == UidType()) {
      std::vector<std::string> selected = ParseUids(*reader_, lists.first, true);
      std::vector<std::string> deselected = ParseUids(*reader_, lists.second, true);
      if (log_ != nullptr) Record(log_, {"CreateUidSelectionEvents", selected, deselected, {}});
      // One provider covers both lists. Notify adds nothing for an empty list, so it is handed
      // whichever one has entries.
      if (!selected.empty() || !deselected.empty()) Notify(4, selected.empty() ? deselected : selected, local);
      continue;
    }
    if (type != OccurrenceType() && type != Occurrence2Type()) continue;

    const std::vector<Entry> a = ParseEntries(*reader_, type, lists.first);
    const std::vector<Entry> b = ParseEntries(*reader_, type, lists.second);
    // The request names each entry's product, or its element when there is no product, first list
    // before second and with duplicates kept.
    std::vector<std::string> uids;
    for (const auto* entries : {&a, &b}) {
      for (const Entry& entry : *entries) {
        if (!entry.product.empty()) {
          uids.push_back(entry.product);
        } else if (!entry.element.empty()) {
          uids.push_back(entry.element);
        }
      }
    }
    if (log_ != nullptr) Record(log_, {"ResolveObjects", uids, {}, {}});
    std::unordered_map<std::string, std::string> ids;
    for (const std::string& uid : uids) {
      if (auto id = resolution_.find(uid); id != resolution_.end()) ids[uid] = id->second;
    }
    auto event = std::make_shared<SelectionEvent>();
    AddItems(a, ids, true, *event);
    AddItems(b, ids, false, *event);
    // Added even when the event has no items, unlike the UID branch, which stays silent when
    // nothing was read.
    local.push_back(std::make_shared<Provider>(OCCURRENCE_SELECTION_TYPE, event));
  }
  Aggregate(local, providers);
}

void Pipeline::Aggregate(const ProviderList& local, ProviderList& providers) {
  // Keeps the types in order of first appearance, which the hash map would lose. Providers of
  // types 4, 7, 4 become an Aggregation of two for 4, then one of one for 7. A type enters order
  // once, so its list can be moved out below.
  std::vector<int> order;
  std::unordered_map<int, ProviderList> byType;
  for (const ProviderPtr& provider : local) {
    auto [slot, added] = byType.try_emplace(provider->type);
    if (added) order.push_back(provider->type);
    slot->second.push_back(provider);
  }
  for (int type : order) providers.push_back(std::make_shared<Aggregation>(type, std::move(byType[type])));
}

// The list must hold references of one occurrence type only. An empty list makes at(0) throw, and
// a UID group could put a plain Event first, for which the last cast would be wrong. The cast to
// Aggregation holds because Aggregate wraps everything it hands on.
std::shared_ptr<SelectionEvent> Pipeline::SelectionEventOf(const ObjectRefList& first) const {
  ProviderList providers;
  CreateSelectionEvents(first, {}, providers);
  const auto& aggregation = static_cast<const Aggregation&>(*providers.at(0));
  return std::static_pointer_cast<SelectionEvent>(aggregation.providers.at(0)->event);
}

}  // namespace VornelinkBench::Peer
