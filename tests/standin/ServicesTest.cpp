// The recording event and web-application services.

#include "Standin/Services.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <new>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Orvik/DataManagement/Services/Services.h"
#include "Orvik/Error/Exception.h"
#include "Standin/Memory.h"
#include "support/FailureCountdown.h"

namespace {

using Orvik::DataManagement::DatabaseIdentifier;
using Orvik::DataManagement::OperationError;
using Orvik::DataManagement::UidIdentifierMap;
using Orvik::DataManagement::Services::IWebAppService;
using Orvik::DataManagement::Services::ServiceFactory;
using Orvik::DataManagement::Services::Tovix::IEventService;
using Orvik::DataManagement::Tovix::ObjectWithContext;
using Orvik::DataManagement::Tovix::ObjectWithContextList;
using Orvik::Memory::SharedPtr;
using Orvik::Memory::SMString;
using Orvik::Memory::SMStringList;
using Orvik::Tovix::IApplicationEventTypes;
using Orvik::Tovix::ProviderList;
using Standin::HostCall;
using Standin::RecordedEvent;
using Standin::RecordedObject;

using namespace std::string_literals;

// Passes data and size, so zero bytes inside a uid survive: "a\0b"s arrives as three characters,
// where the data pointer alone would stop after "a".
SMStringList Uids(const std::vector<std::string>& uids) {
  SMStringList list;
  for (const std::string& uid : uids) list.emplace_back(uid.data(), uid.size());
  return list;
}

// An unresolved object carries a default DatabaseIdentifier, which is what the recording is
// expected to flag. The three context maps start empty; callers fill them through the returned
// pointer.
SharedPtr<ObjectWithContext> Object(const std::string& uid, bool resolved) {
  return SharedPtr<ObjectWithContext>(new ObjectWithContext{
      SMString(uid.data(), uid.size()), resolved ? DatabaseIdentifier("db-" + uid) : DatabaseIdentifier(), {}, {}, {}});
}

// Asks for version 1, the version the tests expect as the newest. A bad index throws from at(),
// and an event of another type throws here, so callers get a usable reference or an exception. The
// reference is good only while the provider stays in a list.
const RecordedEvent& EventOf(const ProviderList& providers, std::size_t index) {
  SharedPtr<Orvik::Tovix::IApplicationEvent> event = providers.at(index)->GetEvent(1);
  const auto* recorded = dynamic_cast<const RecordedEvent*>(event.get());
  if (recorded == nullptr) throw std::logic_error("not a recorded event");
  return *recorded;  // the provider keeps it alive
}

class Services : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { Reset(); }

  // Runs before and after each test, since this state lives outside the fixture: the call log,
  // quiet mode, an armed failure and the resolution table would otherwise carry over into the next
  // test.
  static void Reset() {
    Standin::TakeHostCalls();
    Standin::SetQuiet(false);
    Standin::FailServicePointAt(0);
    Standin::SetResolution({});
  }

  // These lookups run while the fixture is constructed, before SetUp. Each counts as a service
  // point, so a failure left armed by an earlier test would strike here; that is why TearDown
  // disarms it too.
  IEventService& events_ = *ServiceFactory::GetTovixEventService();
  IWebAppService& webApp_ = *ServiceFactory::GetWebAppService();
};

TEST_F(Services, FactoryHandsOutTheSameObjectsAndCountsEachLookup) {
  // Read after the fixture's own two lookups, so only the two below make up the difference.
  const std::size_t before = Standin::CountServicePoints();
  EXPECT_EQ(ServiceFactory::GetTovixEventService(), &events_);
  EXPECT_EQ(ServiceFactory::GetWebAppService(), &webApp_);
  EXPECT_EQ(Standin::CountServicePoints(), before + 2);
}

// One operation of the event service called with either a non-empty or an
// empty list.
struct OperationCase {
  const char* op;
  IApplicationEventTypes::Type type;
  // call and expected must agree on what a filled list contains: the first passes the arguments,
  // the second builds the record those arguments should leave behind.
  std::function<void(IEventService&, bool filled, ProviderList&)> call;
  std::function<HostCall(bool filled)> expected;
};

// The s suffix is needed: it makes a std::string of known length, so the zero byte and the "b"
// after it are kept. kRecordedUids must list the same values in the same order.
const SMStringList kUids = Uids({"u1", "a\0b"s});
const std::vector<std::string> kRecordedUids = {"u1", "a\0b"s};

HostCall Call(const char* op) { return HostCall{"event", op, {}, {}, {}, {}}; }

// The code is set even when the list is empty, because an empty call is still recorded with its
// other arguments. Operations without a code leave the optional unset.
HostCall UidCall(const char* op, bool filled, std::optional<std::uint32_t> code = {}) {
  HostCall call = Call(op);
  if (filled) call.uids = kRecordedUids;
  call.code = code;
  return call;
}

// The two objects cover both extremes: o1 is resolved and has entries in all three maps, while o2
// is unresolved and has none. RecordedObjects spells out the same data as it should be recorded,
// so change both together.
ObjectWithContextList Objects(bool filled) {
  ObjectWithContextList objects;
  if (!filled) return objects;
  SharedPtr<ObjectWithContext> first = Object("o1", true);
  first->contextUids.Emplace(SMString("product"), SMString("p1"));
  first->contextUids.Emplace(SMString("element"), SMString("e1"));
  first->contextValues.Emplace(SMString("name"), SMString("v"));
  first->contextIds.Emplace(SMString("product"), DatabaseIdentifier("db-p1"));
  objects.push_back(first);
  objects.push_back(Object("o2", false));
  return objects;
}

std::vector<RecordedObject> RecordedObjects(bool filled) {
  if (!filled) return {};
  // The recording keeps the map's iteration order.
  std::vector<std::pair<std::string, std::string>> contextUids;
  // Builds the objects again just to read the map order. This relies on equal insertions giving
  // equal iteration order, which spares the test from assuming that "product" comes before
  // "element".
  const ObjectWithContextList objects = Objects(true);
  for (const auto& entry : objects[0]->contextUids) {
    contextUids.emplace_back(std::string(entry.key.data(), entry.key.size()),
                             std::string(entry.value.data(), entry.value.size()));
  }
  EXPECT_EQ(contextUids.size(), 2u);
  // The flag is true for the unresolved object. The closing numbers match the map sizes from
  // Objects: one value and one identifier for o1, none for o2.
  return {RecordedObject{"o1", false, contextUids, 1, 1}, RecordedObject{"o2", true, {}, 0, 0}};
}

// The order of entries matters: the failing-take test uses the first one, and the quiet-mode test
// pairs provider i with entry i. Each filled call must append exactly one provider and each empty
// call none, or those tests lose their footing.
const OperationCase kOperations[] = {
    {"CreateUidKindAEvents", IApplicationEventTypes::KindAEvent,
     [](IEventService& s, bool filled, ProviderList& p) { s.CreateUidKindAEvents(filled ? kUids : SMStringList(), p); },
     [](bool filled) { return UidCall("CreateUidKindAEvents", filled); }},
    {"CreateUidKindBEvents", IApplicationEventTypes::KindBEvent,
     [](IEventService& s, bool filled, ProviderList& p) {
       // The largest 32-bit unsigned value, so a code that is narrowed or turned signed on its way
       // to the record would compare unequal.
       s.CreateUidKindBEvents(filled ? kUids : SMStringList(), 0xFFFFFFFFu, p);
     },
     [](bool filled) { return UidCall("CreateUidKindBEvents", filled, 0xFFFFFFFFu); }},
    {"CreateUidKindCEvents", IApplicationEventTypes::KindCEvent,
     [](IEventService& s, bool filled, ProviderList& p) { s.CreateUidKindCEvents(filled ? kUids : SMStringList(), p); },
     [](bool filled) { return UidCall("CreateUidKindCEvents", filled); }},
    {"CreateContextKindBEvents", IApplicationEventTypes::KindBEvent,
     [](IEventService& s, bool filled, ProviderList& p) { s.CreateContextKindBEvents(Objects(filled), 7, p); },
     [](bool filled) {
       HostCall call = Call("CreateContextKindBEvents");
       call.code = 7;
       call.objects = RecordedObjects(filled);
       return call;
     }},
    {"CreateContextKindCEvents", IApplicationEventTypes::KindCEvent,
     [](IEventService& s, bool filled, ProviderList& p) { s.CreateContextKindCEvents(Objects(filled), p); },
     [](bool filled) {
       HostCall call = Call("CreateContextKindCEvents");
       call.objects = RecordedObjects(filled);
       return call;
     }},
    {"CreateUidSelectionEvents", IApplicationEventTypes::SelectionChanged,
     [](IEventService& s, bool filled, ProviderList& p) {
       s.CreateUidSelectionEvents(filled ? kUids : SMStringList(), filled ? Uids({"s"}) : SMStringList(), p);
     },
     [](bool filled) {
       HostCall call = UidCall("CreateUidSelectionEvents", filled);
       if (filled) call.second = {"s"};
       return call;
     }},
};

TEST_F(Services, EachOperationRecordsItsCallAndAppendsOneProvider) {
  for (const OperationCase& c : kOperations) {
    SCOPED_TRACE(c.op);
    ProviderList providers;
    // Puts a provider in the list first, so the test can tell appending from replacing. Its log
    // entry is dropped straight away, leaving only the call under test to be compared.
    events_.CreateUidKindAEvents(Uids({"earlier"}), providers);
    Standin::TakeHostCalls();

    c.call(events_, true, providers);
    const HostCall expected = c.expected(true);
    EXPECT_EQ(Standin::TakeHostCalls(), std::vector<HostCall>{expected});
    ASSERT_EQ(providers.size(), 2u);
    EXPECT_EQ(EventOf(providers, 0).GetCall().uids, std::vector<std::string>{"earlier"});
    EXPECT_EQ(providers[1]->GetEventType(), c.type);
    EXPECT_EQ(providers[1]->GetNewestVersionAvailable(), 1);
    const RecordedEvent& event = EventOf(providers, 1);
    EXPECT_EQ(event.GetType(), c.type);
    EXPECT_EQ(event.GetVersion(), 1);
    EXPECT_EQ(event.GetCall(), expected);
  }
}

TEST_F(Services, TheLogAndTheEventShareOneRecord) {
  for (const OperationCase& c : kOperations) {
    SCOPED_TRACE(c.op);
    ProviderList providers;
    c.call(events_, true, providers);
    const std::vector<std::shared_ptr<const HostCall>> shared = Standin::TakeSharedHostCalls();
    ASSERT_EQ(shared.size(), 1u);
    // Compares addresses, not contents: the event and the log must point at one HostCall. The
    // providers list has to be alive here, as it keeps the event alive.
    EXPECT_EQ(shared[0].get(), &EventOf(providers, 0).GetCall());
    EXPECT_EQ(*shared[0], c.expected(true));

    // Once no event holds the record, taking it moves it out whole.
    c.call(events_, true, providers);
    // Drops the events of both calls, so the log is left as the only owner when the take runs. The
    // comparison then checks that the record arrives complete.
    providers.clear();
    EXPECT_EQ(Standin::TakeHostCalls(), std::vector<HostCall>{c.expected(true)});
  }
}

// A take whose allocation fails leaves every record in the log, also those
// an event still shares; at each failure point in turn, until none is left.
TEST_F(Services, ATakeThatFailsLeavesTheLogAsItWas) {
  const OperationCase& c = kOperations[0];
  const std::function<std::vector<HostCall>()> takes[] = {
      [] { return Standin::TakeHostCalls(); },
      [] {
        const std::vector<std::shared_ptr<const HostCall>> shared = Standin::TakeSharedHostCalls();
        Standin::FailAllocationAt(Standin::Source::GlobalHeap, 0);
        std::vector<HostCall> calls;
        for (const auto& call : shared) calls.push_back(*call);
        return calls;
      },
  };
  for (std::size_t t = 0; t < std::size(takes); ++t) {
    SCOPED_TRACE(t == 0 ? "TakeHostCalls" : "TakeSharedHostCalls");
    ProviderList providers;  // holds the events, so that the records are shared
    c.call(events_, true, providers);
    TestSupport::FailureCountdown countdown =
        TestSupport::FailureCountdown::OfAllocations(Standin::Source::GlobalHeap, 64);
    std::vector<HostCall> calls;
    while (countdown.Next()) {
      SCOPED_TRACE(countdown.Turn());
      if (!countdown.Run<std::bad_alloc>([&] { calls = takes[t](); })) break;
      EXPECT_EQ(Standin::TakeHostCalls(), std::vector<HostCall>{c.expected(true)});
      c.call(events_, true, providers);
    }
    EXPECT_EQ(calls, std::vector<HostCall>{c.expected(true)});
    EXPECT_GT(countdown.Failures(), 0u) << "the take allocated nothing";
  }
}

// Records that only the log holds are moved out, the others copied: a take
// whose copy fails has moved none of them yet, whichever comes first.
TEST_F(Services, ATakeThatFailsMovesNoRecordOut) {
  const OperationCase& c = kOperations[0];
  const std::vector<HostCall> both{c.expected(true), c.expected(true)};
  for (const bool sharedFirst : {true, false}) {
    SCOPED_TRACE(sharedFirst ? "the shared record first" : "the log's own record first");
    bool failed = true;
    for (std::size_t n = 1; failed && n < 64; ++n) {
      SCOPED_TRACE(n);
      ProviderList shared, dropped;
      c.call(events_, true, sharedFirst ? shared : dropped);
      c.call(events_, true, sharedFirst ? dropped : shared);
      dropped.clear();  // no event holds that record any more
      Standin::FailAllocationAt(Standin::Source::GlobalHeap, n);
      std::vector<HostCall> calls;
      try {
        calls = Standin::TakeHostCalls();
        failed = false;
      } catch (const std::bad_alloc&) {
      }
      Standin::FailAllocationAt(Standin::Source::GlobalHeap, 0);
      if (failed) calls = Standin::TakeHostCalls();
      EXPECT_EQ(calls, both);
    }
    EXPECT_FALSE(failed);
  }
}

TEST_F(Services, EmptyListsAreRecordedButAppendNothing) {
  for (const OperationCase& c : kOperations) {
    SCOPED_TRACE(c.op);
    ProviderList providers;
    c.call(events_, false, providers);
    EXPECT_TRUE(providers.empty());
    EXPECT_EQ(Standin::TakeHostCalls(), std::vector<HostCall>{c.expected(false)});
  }
}

// Either list is enough for an event: the provider is left out only when both are empty, as in the
// test above.
TEST_F(Services, SelectionWithOnlyTheSecondListAppendsOneProvider) {
  ProviderList providers;
  events_.CreateUidSelectionEvents(SMStringList(), Uids({"s1"}), providers);
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0]->GetEventType(), IApplicationEventTypes::SelectionChanged);
  EXPECT_EQ(EventOf(providers, 0).GetCall().second, std::vector<std::string>{"s1"});
}

TEST_F(Services, QuietModeRecordsNothingAndAppendsEmptyEvents) {
  Standin::SetQuiet(true);
  ProviderList providers;
  for (const OperationCase& c : kOperations) {
    c.call(events_, true, providers);
    // The empty call must add nothing even in quiet mode. If it did, the index i below would no
    // longer match its operation.
    c.call(events_, false, providers);
  }
  UidIdentifierMap identifiers;
  OperationError error;
  webApp_.ResolveObjects(kUids, identifiers, error);
  EXPECT_TRUE(Standin::TakeHostCalls().empty());
  ASSERT_EQ(providers.size(), std::size(kOperations));
  for (std::size_t i = 0; i < providers.size(); ++i) {
    EXPECT_EQ(providers[i]->GetEventType(), kOperations[i].type);
    // The event still has its proper type, but its call equals a default HostCall: neither the
    // operation name nor the uids are kept.
    EXPECT_EQ(EventOf(providers, i).GetCall(), HostCall{});
  }
}

TEST_F(Services, InjectedServicePointFailureThrowsBeforeAnythingHappens) {
  const std::size_t before = Standin::CountServicePoints();
  ProviderList providers;
  Standin::FailServicePointAt(2);
  IEventService* events = ServiceFactory::GetTovixEventService();  // point 1
  EXPECT_THROW(events->CreateUidKindAEvents(kUids, providers), Orvik::Error::Exception);  // point 2
  EXPECT_TRUE(providers.empty());
  EXPECT_TRUE(Standin::TakeHostCalls().empty());
  // The point that failed is counted too: one for the lookup and one for the refused call.
  EXPECT_EQ(Standin::CountServicePoints(), before + 2);

  events->CreateUidKindAEvents(kUids, providers);  // the failure is spent
  EXPECT_EQ(providers.size(), 1u);

  Standin::FailServicePointAt(1);
  EXPECT_THROW(ServiceFactory::GetWebAppService(), Orvik::Error::Exception);
  Standin::FailServicePointAt(1);
  UidIdentifierMap identifiers;
  OperationError error;
  EXPECT_THROW(webApp_.ResolveObjects(kUids, identifiers, error), Orvik::Error::Exception);
  // The exception must come before the map is touched, so no partly filled result is left.
  EXPECT_TRUE(identifiers.empty());
}

TEST_F(Services, ResolvesFromTheTableAndRecordsWhatItCouldNot) {
  Standin::SetResolution({{"u1", "id1"}, {"u3", "id3"}});
  UidIdentifierMap identifiers;
  OperationError error;
  // One uid missing from the table makes the whole call return false, yet the others are still
  // delivered: u1 and u3 enter the map, and u2 appears in the error message.
  EXPECT_FALSE(webApp_.ResolveObjects(Uids({"u1", "u2", "u3"}), identifiers, error));
  EXPECT_EQ(identifiers.size(), 2u);
  ASSERT_NE(identifiers.Find(SMString("u1")), nullptr);
  EXPECT_TRUE(*identifiers.Find(SMString("u1")) == DatabaseIdentifier("id1"));
  EXPECT_TRUE(*identifiers.Find(SMString("u3")) == DatabaseIdentifier("id3"));
  EXPECT_EQ(identifiers.Find(SMString("u2")), nullptr);
  ASSERT_EQ(error.GetMessages().size(), 1u);
  EXPECT_NE(error.GetMessages()[0].find("u2"), SMString::npos);
  EXPECT_EQ(Standin::TakeHostCalls(), (std::vector<HostCall>{{"webapp", "ResolveObjects", {"u1", "u2", "u3"}, {}, {}, {}}}));

  // Entries already present stay.
  OperationError none;
  EXPECT_TRUE(webApp_.ResolveObjects(Uids({"u3"}), identifiers, none));
  EXPECT_EQ(identifiers.size(), 2u);
  EXPECT_TRUE(none.GetMessages().empty());
}

TEST_F(Services, EachThreadReadsBackOnlyItsOwnCalls) {
  constexpr int kThreads = 4;
  constexpr int kCalls = 200;
  // Both vectors get their full size before the threads start. Each worker writes only element t,
  // so no lock is needed as long as neither vector grows meanwhile.
  std::vector<std::vector<HostCall>> seen(kThreads);
  std::vector<std::size_t> appended(kThreads);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // t is captured by value because the loop goes on changing it. The rest is captured by
      // reference and outlives the workers, which are joined before the checks.
      threads.emplace_back([&, t] {
        ProviderList providers;
        const SMStringList uids = Uids({"thread" + std::to_string(t)});
        for (int i = 0; i < kCalls; ++i) ServiceFactory::GetTovixEventService()->CreateUidKindCEvents(uids, providers);
        appended[t] = providers.size();
        // Has to run on the worker itself, since a take returns the calling thread's log. The main
        // thread therefore finds its own log empty at the end.
        seen[t] = Standin::TakeHostCalls();
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(appended[t], std::size_t{kCalls});
    ASSERT_EQ(seen[t].size(), std::size_t{kCalls});
    for (const HostCall& call : seen[t]) EXPECT_EQ(call.uids, std::vector<std::string>{"thread" + std::to_string(t)});
  }
  EXPECT_TRUE(Standin::TakeHostCalls().empty());
}

}  // namespace
