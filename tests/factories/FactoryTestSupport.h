#pragma once

// Payload texts, a fixture that isolates the stand-in's records, and views
// of what the factories hand on, for the type-factory tests.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "Orvik/DataManagement/Services/Services.h"
#include "Orvik/DataManagement/Tovix/OccurrenceSelectionEventData.h"
#include "Orvik/Memory/CppMemory.h"
#include "Orvik/System/Assertion.h"
#include "Orvik/Tovix/ApplicationEvent.h"
#include "Standin/Diagnostics.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"
#include "support/FailureCountdown.h"

namespace FactoryTests {

// A JSON string literal; control bytes (the zero byte above all) as \u escapes.
inline std::string Quote(std::string_view text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

inline std::string QuoteList(const std::vector<std::string>& texts) {
  std::string list = "[";
  for (const std::string& text : texts) list += (list.size() > 1 ? "," : "") + Quote(text);
  return list + "]";
}

// An InteropObjRef _2014_02.
inline std::string UidRef(std::string_view uid, std::string_view type = "Item", std::string_view extra = "") {
  return "{\"extra\":" + Quote(extra) + ",\"uid\":" + Quote(uid) + ",\"type\":" + Quote(type) + "}";
}

// An OccSelection _2014_10.
inline std::string Occurrence2014(const std::vector<std::string>& ids, const std::string& productRef,
                                  const std::string& elementRef) {
  return "{\"occurrenceIds\":" + QuoteList(ids) + ",\"product\":" + productRef + ",\"element\":" + elementRef + "}";
}

struct NamedRef {
  std::string key;
  std::string value;  // JSON text, usually of an InteropObjRef _2014_02
};

// An OccSelection _2015_10.
inline std::string Occurrence2015(const std::vector<std::string>& ids, const std::vector<NamedRef>& refs) {
  std::string pairs = "[";
  for (const NamedRef& ref : refs) {
    pairs += (pairs.size() > 1 ? "," : "") + std::string("{\"key\":") + Quote(ref.key) +
             ",\"value\":" + Quote(ref.value) + "}";
  }
  return "{\"occurrenceIds\":" + QuoteList(ids) + ",\"namedRefs\":" + pairs + "]}";
}

// Parses as no contract.
inline const std::string kUnparsable = "{\"uid\":";

// Sets the checking level to 1 and starts every test with empty records and
// no armed failure; restores the level afterwards.
class StandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedLevel_ = MACH__checking_level;
    MACH__checking_level = 1;
    Standin::TakeHostCalls();
    Standin::TakeAssertionReports();
    Standin::SetResolution({});
  }
  void TearDown() override {
    MACH__checking_level = savedLevel_;
    Standin::FailAllocationAt(Standin::Source::HostAllocator, 0);
    Standin::FailAllocationAt(Standin::Source::ControlBlocks, 0);
    Standin::FailServicePointAt(0);
    Standin::SetResolution({});
  }

 private:
  int savedLevel_ = 0;
};

inline Standin::AssertionReport Report(const char* file, int line) { return {file, line, "%s", "success"}; }

inline std::string Text(const Orvik::Memory::SMString& text) { return std::string(text.data(), text.size()); }

inline std::vector<std::string> Texts(const Orvik::Memory::SMStringList& list) {
  std::vector<std::string> texts;
  for (const auto& text : list) texts.push_back(Text(text));
  return texts;
}

// One data item of the selection event, comparable.
struct ItemView {
  std::string product;  // "(default)" for an unresolved product
  bool flag = false;
  std::vector<std::vector<std::string>> occurrences;

  bool operator==(const ItemView&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const ItemView& item) {
    out << "{" << item.product << ", " << (item.flag ? "first" : "second") << ",";
    for (const auto& ids : item.occurrences) {
      out << " [";
      for (const auto& id : ids) out << ::testing::PrintToString(id) << " ";
      out << "]";
    }
    return out << "}";
  }
};

inline ItemView View(const Orvik::DataManagement::Tovix::_2016_03::OccurrenceSelectionEventData& item) {
  ItemView view;
  view.product = item.GetProduct().IsDefault() ? "(default)" : Text(item.GetProduct().GetText());
  view.flag = item.GetFlag();
  for (const auto& occurrence : item.GetOccurrences()) view.occurrences.push_back(Texts(occurrence.occurrenceIds));
  return view;
}

template <class DataList>
std::vector<ItemView> Views(const DataList& data) {
  std::vector<ItemView> views;
  for (const auto& item : data) views.push_back(View(*item));
  return views;
}

// An event service that must not be used: the occurrence factories ask the
// service locator instead; the UID factory uses the one it was given.
class MockEventService : public Orvik::DataManagement::Services::Tovix::IEventService {
 public:
  MOCK_METHOD(void, PostEvent, (const Orvik::Memory::SharedPtr<Orvik::Tovix::IApplicationEvent>&), (override));
  MOCK_METHOD(bool, IsSuspended, (), (const, override));
  MOCK_METHOD(void, CreateUidKindAEvents, (const UidList&, ProviderList&), (override));
  MOCK_METHOD(void, CreateContextKindBEvents, (const ObjectWithContextList&, std::uint32_t, ProviderList&), (override));
  MOCK_METHOD(void, CreateUidKindBEvents, (const UidList&, std::uint32_t, ProviderList&), (override));
  MOCK_METHOD(void, CreateContextKindCEvents, (const ObjectWithContextList&, ProviderList&), (override));
  MOCK_METHOD(void, CreateUidKindCEvents, (const UidList&, ProviderList&), (override));
  MOCK_METHOD(void, CreateUidSelectionEvents, (const UidList&, const UidList&, ProviderList&), (override));
};

// Live blocks of the three memory sources.
struct LiveBlocks {
  std::size_t host = Standin::GetAllocationStats(Standin::Source::HostAllocator).live;
  std::size_t controlBlocks = Standin::GetAllocationStats(Standin::Source::ControlBlocks).live;
  std::size_t heap = Standin::GetAllocationStats(Standin::Source::GlobalHeap).live;

  bool operator==(const LiveBlocks&) const = default;
  friend std::ostream& operator<<(std::ostream& out, const LiveBlocks& live) {
    return out << "{host " << live.host << ", control blocks " << live.controlBlocks << ", heap " << live.heap << "}";
  }
};

// One way of failing: arm(n) makes the n-th point from now fail, arm(0)
// disarms.
struct FailurePoint {
  const char* name;
  void (*arm)(std::size_t n);
};

inline const FailurePoint kHostAllocatorFailure = {
    "host allocator", [](std::size_t n) { Standin::FailAllocationAt(Standin::Source::HostAllocator, n); }};
inline const FailurePoint kControlBlockFailure = {
    "control blocks", [](std::size_t n) { Standin::FailAllocationAt(Standin::Source::ControlBlocks, n); }};
// Needs the counting global heap linked in.
inline const FailurePoint kGlobalHeapFailure = {
    "global heap", [](std::size_t n) { Standin::FailAllocationAt(Standin::Source::GlobalHeap, n); }};
inline const FailurePoint kServicePointFailure = {"service points",
                                                  [](std::size_t n) { Standin::FailServicePointAt(n); }};

// The countdown: fails the n-th point for n = 1, 2, ... until call succeeds;
// after each failure hands check the live blocks measured before and after
// the call and the number of host calls recorded meanwhile. Returns how many
// calls failed. Expects no recorded host calls when it starts.
template <class Call, class Check>
std::size_t FailInTurn(const FailurePoint& point, Call call, Check check) {
  TestSupport::FailureCountdown countdown(point.arm);
  while (countdown.Next()) {
    const LiveBlocks before;
    const bool failed = countdown.Run(call);
    // The record of the calls lives on the heap; it goes before measuring,
    // as does the exception with all it held.
    const std::size_t hostCalls = Standin::TakeHostCalls().size();
    const LiveBlocks after;
    if (failed) check(before, after, hostCalls);
  }
  return countdown.Failures();
}

}  // namespace FactoryTests

namespace Standin {

inline void PrintTo(const RecordedObject& object, std::ostream* out) {
  *out << "{uid " << ::testing::PrintToString(object.uid) << ", context "
       << ::testing::PrintToString(object.contextUids) << ", default id " << object.defaultDatabaseId << ", values "
       << object.contextValueCount << ", ids " << object.contextIdCount << "}";
}

inline void PrintTo(const HostCall& call, std::ostream* out) {
  *out << call.service << "." << call.op << " uids " << ::testing::PrintToString(call.uids) << " second "
       << ::testing::PrintToString(call.second);
  if (call.code) *out << " code " << *call.code;
  if (!call.objects.empty()) *out << " objects " << ::testing::PrintToString(call.objects);
}

inline void PrintTo(const AssertionReport& report, std::ostream* out) {
  *out << report.file << ":" << report.line << " " << report.format << " " << report.text;
}

}  // namespace Standin
