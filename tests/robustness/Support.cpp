/*
 * Turns test inputs into payload text and test outcomes into plain strings that can be compared.
 * On the input side, nested references are built from one another and pass through the same
 * quoting as the output. On the output side, providers are unwrapped to their events, and events
 * to the host calls or selection items behind them. The failure and census helpers share one
 * numbering of memory sources, with service points handled apart. Recorded calls and assertions
 * are consumed by reading them, so whichever helper takes them first leaves none for the next.
 */
#include "Support.h"

#include <cstdio>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test sits in its own nested condition because a preprocessor without __has_feature
// could not parse the call, even behind a failed defined() in the same line.
#define ROBUSTNESS_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ROBUSTNESS_LEAK_CHECKED 1
#endif
#if defined(ROBUSTNESS_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

#include "Orvik/DataManagement/Tovix/OccurrenceSelectionEventData.h"
#include "Orvik/Tovix/BaseApplicationEvent.h"
#include "Standin/Diagnostics.h"
#include "Standin/Services.h"

namespace Robustness {

namespace {

using Orvik::Tovix::IApplicationEvent;
using Orvik::Tovix::IApplicationEventProvider;
using Orvik::Tovix::IApplicationEventTypes;
using SelectionEventData = Orvik::DataManagement::Tovix::_2016_03::OccurrenceSelectionEventData;
using SelectionEvent = Orvik::Tovix::BaseApplicationEvent<IApplicationEventTypes::OccurrenceSelectionChanged,
                                                          SelectionEventData, Orvik::Tovix::_2016_03::VersionConstants>;

// Accepts any list whose items offer data() and size(), so it does not depend on one string class.
// Items o1 and o2 give {"o1","o2"}; an empty list gives {}.
template <class List>
std::string Join(const List& items) {
  std::string text = "{";
  for (const auto& item : items) {
    // Only the opening bracket is there before the first item. Even an empty item adds two quotes,
    // so the length is a reliable sign that a comma is due.
    if (text.size() > 1) text += ",";
    text += Quote(std::string_view(item.data(), item.size()));
  }
  return text + "}";
}

std::string JsonArray(const std::vector<std::string>& items) {
  std::string text = "[";
  for (const std::string& item : items) {
    if (text.size() > 1) text += ",";
    text += Quote(item);
  }
  return text + "]";
}

std::string DescribeCall(const Standin::HostCall& call) {
  std::string text = call.service + "." + call.op + " uids" + Join(call.uids);
  if (!call.second.empty()) text += " second" + Join(call.second);
  // Tests for presence, not value, so a code of 0 is still printed.
  if (call.code) text += " code " + std::to_string(*call.code);
  for (const Standin::RecordedObject& object : call.objects) {
    text += " object(" + Quote(object.uid);
    for (const auto& [key, value] : object.contextUids) text += " " + Quote(key) + "=" + Quote(value);
    // The marker stands for the flag being false; a true flag prints nothing.
    if (!object.defaultDatabaseId) text += " id";
    text += " values " + std::to_string(object.contextValueCount) + " ids " + std::to_string(object.contextIdCount) + ")";
  }
  return text;
}

std::string DescribeEvent(const IApplicationEventProvider& provider) {
  std::string text = "type " + std::to_string(provider.GetEventType());
  // GetEvent is not const, but asking for the event changes nothing.
  auto& mutableProvider = const_cast<IApplicationEventProvider&>(provider);
  // This pointer keeps the event alive while the references taken from it below are in use.
  Orvik::Memory::SharedPtr<IApplicationEvent> event = mutableProvider.GetEvent(provider.GetNewestVersionAvailable());
  if (!event) return text + " no event";
  if (const auto* recorded = dynamic_cast<const Standin::RecordedEvent*>(event.get())) {
    return text + " " + DescribeCall(recorded->GetCall());
  }
  if (event->GetType() == IApplicationEventTypes::OccurrenceSelectionChanged && event->GetVersion() == 201603) {
    // Type 16 in version 201603 is the selection event class and no other,
    // so the static cast is safe where a dynamic one would need the
    // plug-in's hidden type information.
    const auto& selection = static_cast<const SelectionEvent&>(*event);
    text += " selection";
    for (const auto& item : selection.GetData()) {
      const auto& product = item->GetProduct();
      text += " item(" + (product.IsDefault() ? std::string("default") : Quote(product.GetText()));
      text += item->GetFlag() ? " first" : " second";
      for (const auto& occurrence : item->GetOccurrences()) text += " " + Join(occurrence.occurrenceIds);
      text += ")";
    }
    return text;
  }
  return text + " event of type " + std::to_string(event->GetType());
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and would
  // reach the format sign-extended, giving more than four digits.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

std::string UidPayload(std::string_view uid, std::string_view type) {
  return "{\"extra\":\"x\",\"uid\":" + Quote(uid) + ",\"type\":" + Quote(type) + "}";
}

std::string OccurrencePayload(std::string_view productUid, std::string_view elementUid,
                              const std::vector<std::string>& occurrenceIds) {
  return "{\"occurrenceIds\":" + JsonArray(occurrenceIds) + ",\"product\":" + UidPayload(productUid, "Product") +
         ",\"element\":" + UidPayload(elementUid, "Element") + "}";
}

std::string Occurrence2Payload(std::string_view productUid, std::string_view contextUid,
                               std::string_view elementUid, const std::vector<std::string>& occurrenceIds) {
  std::string pairs;
  auto add = [&pairs](std::string_view key, std::string_view uid) {
    if (uid.empty()) return;
    if (!pairs.empty()) pairs += ",";
    // The payload is quoted a second time, so the value is a JSON string that contains JSON, not a
    // nested object. The key also serves as the type inside: uid P2 under product gives
    // "{\"extra\":\"x\",\"uid\":\"P2\",\"type\":\"product\"}".
    pairs += "{\"key\":" + Quote(key) + ",\"value\":" + Quote(UidPayload(uid, key)) + "}";
  };
  add("product", productUid);
  add("ProductContextInfo", contextUid);
  add("Xel0Element", elementUid);
  return "{\"occurrenceIds\":" + JsonArray(occurrenceIds) + ",\"namedRefs\":[" + pairs + "]}";
}

ObjectRef MakeRef(std::string type, std::string payload) {
  ObjectRef ref;
  ref.type = std::move(type);
  ref.payload = std::move(payload);
  return ref;
}

const char* SourceName(Standin::Source source) {
  switch (source) {
    case Standin::Source::HostAllocator:
      return "host allocator";
    case Standin::Source::ControlBlocks:
      return "control blocks";
    case Standin::Source::GlobalHeap:
      return "global heap";
  }
  return "?";
}

const char* PointName(Point point) {
  // Service must be ruled out first: its value is 3, one past the end of kSources, while the other
  // enumerators are valid indices. Reordering either list would break this match.
  return point == Point::Service ? "service" : SourceName(kSources[static_cast<std::size_t>(point)]);
}

void Arm(Point point, std::size_t k) {
  if (point == Point::Service) {
    Standin::FailServicePointAt(k);
  } else {
    Standin::FailAllocationAt(kSources[static_cast<std::size_t>(point)], k);
  }
}

void DisarmAll() {
  // Real positions start at 1, so 0 selects none and clears a failure that was armed but not
  // reached.
  for (Standin::Source source : kSources) Standin::FailAllocationAt(source, 0);
  Standin::FailServicePointAt(0);
}

// The censuses must be given in the order they were taken, since the unsigned difference would
// wrap otherwise. Counts of 5 and then 12 give 7.
std::size_t PointsBetween(const Census& before, const Census& after, Point point) {
  if (point == Point::Service) return after.servicePoints - before.servicePoints;
  const auto source = static_cast<std::size_t>(point);
  return after.Allocations(source) - before.Allocations(source);
}

Census TakeCensus() noexcept {
  Census census;
  // Results go into the fixed array inside the census, so measuring does not disturb the heap
  // counts being measured.
  for (std::size_t i = 0; i < kSources.size(); ++i) census.stats[i] = Standin::GetAllocationStats(kSources[i]);
  census.servicePoints = Standin::CountServicePoints();
  return census;
}

void Settle() {
  Standin::TakeHostCalls();
  Standin::TakeAssertionReports();
}

std::vector<std::string> Describe(const ProviderList& providers, std::size_t from) {
  std::vector<std::string> lines;
  for (std::size_t i = from; i < providers.size(); ++i) {
    const IApplicationEventProvider* provider = providers[i].get();
    // Checked before anything else because DescribeEvent takes a reference. The empty entry still
    // gets a line, which keeps the lines in step with the provider indices.
    if (provider == nullptr) {
      lines.push_back("empty pointer");
      continue;
    }
    const auto* aggregation = dynamic_cast<const Orvik::Tovix::EventProviderAggregation*>(provider);
    if (aggregation == nullptr) {
      lines.push_back("bare " + DescribeEvent(*provider));
      continue;
    }
    std::string line = "aggregation of type " + std::to_string(aggregation->GetEventType()) + ":";
    for (const auto& inner : aggregation->GetProviders()) line += " [" + DescribeEvent(*inner) + "]";
    lines.push_back(std::move(line));
  }
  return lines;
}

// Host calls come first and assertions after them, each in the order recorded, so the lines do not
// show how the two kinds interleaved.
std::vector<std::string> TakeRecordings() {
  std::vector<std::string> lines;
  for (const Standin::HostCall& call : Standin::TakeHostCalls()) lines.push_back(DescribeCall(call));
  for (const Standin::AssertionReport& report : Standin::TakeAssertionReports()) {
    lines.push_back("assertion " + report.file + ":" + std::to_string(report.line) + " " + report.format + " " +
                    report.text);
  }
  return lines;
}

// Without a leak checker the body is empty and the parameter unused, hence the attribute; callers
// need no condition of their own.
void KeepOnPurpose([[maybe_unused]] const void* object) {
#if defined(ROBUSTNESS_LEAK_CHECKED)
  __lsan_ignore_object(object);
#endif
}

}  // namespace Robustness
