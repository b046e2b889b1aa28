/*
 * Checks the selection event class by itself: its type and version, how it shares its items, how
 * Merge combines two events and how Accept finds a handler. Items are shared pointers, so the
 * tests compare raw addresses to tell the same object from an equal one, and use counts to tell
 * who holds it. Mock events and handlers stand in for foreign classes, and a recording item
 * reveals the order of comparisons inside Merge.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "FactoryTestSupport.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"

namespace {

using Orvik::DataManagement::DatabaseIdentifier;
using Orvik::Memory::SharedPtr;
using Orvik::PDM::Tovix::Interop::OccurrenceSelectionEvent;
using Orvik::Tovix::IApplicationEvent;
using Orvik::Tovix::IApplicationEventContext;
using Orvik::Tovix::IApplicationEventTypes;
using EventData = Orvik::DataManagement::Tovix::_2016_03::OccurrenceSelectionEventData;

// The item always has exactly one occurrence, with no ids by default. Two calls with the same
// arguments give different objects that compare equal, which the merge tests rely on.
SharedPtr<EventData> Item(const std::string& product, bool flag = true, const std::vector<std::string>& ids = {}) {
  EventData::SelectedOccurrenceList occurrences(1);
  for (const std::string& id : ids) occurrences[0].occurrenceIds.emplace_back(id.c_str());
  return SharedPtr<EventData>(new EventData(DatabaseIdentifier(product), occurrences, flag));
}

// Adds the items as they come. Equal or identical ones are not filtered here, only by Merge.
SharedPtr<OccurrenceSelectionEvent> Event(const std::vector<SharedPtr<EventData>>& items = {}) {
  SharedPtr<OccurrenceSelectionEvent> event(new OccurrenceSelectionEvent());
  for (const auto& item : items) event->AddData(item);
  return event;
}

// The pointers own nothing and are good only while the event or another holder keeps the items
// alive.
std::vector<const EventData*> Objects(const OccurrenceSelectionEvent& event) {
  std::vector<const EventData*> objects;
  for (const auto& item : event.GetData()) objects.push_back(item.get());
  return objects;
}

// An event whose type and version a test can choose freely, although its class is not the
// selection event's.
class MockEvent : public IApplicationEvent {
 public:
  MOCK_METHOD(IApplicationEventTypes::Type, GetType, (), (const, override));
  MOCK_METHOD(int, GetVersion, (), (const, override));
  MOCK_METHOD(void, Accept, (SharedPtr<IHandler>, Context), (override));
  MOCK_METHOD(bool, Merge, (const SharedPtr<IApplicationEvent>&), (override));
};

TEST(OccurrenceSelectionEvent, IsType16OfVersion201603) {
  const SharedPtr<IApplicationEvent> event = Event({Item("X")});
  // Written as numbers rather than through the constants, so that a changed constant fails here.
  EXPECT_EQ(event->GetType(), 16u);
  EXPECT_EQ(event->GetVersion(), 201603);
}

TEST(OccurrenceSelectionEvent, MergeRefusesEventsOfAnotherKind) {
  const auto a = Item("A");
  const auto event = Event({a});
  // Without a version no GetVersion call is expected, and the strict mock turns one into a
  // failure. The shared pointer owns the mock, so its expectations are verified when the cases are
  // destroyed.
  const auto mock = [](IApplicationEventTypes::Type type, std::optional<int> version) {
    auto* other = new testing::StrictMock<MockEvent>();
    testing::InSequence order;  // the type is asked before the version
    EXPECT_CALL(*other, GetType()).WillOnce(testing::Return(type));
    if (version) EXPECT_CALL(*other, GetVersion()).WillOnce(testing::Return(*version));
    return SharedPtr<IApplicationEvent>(other);
  };
  struct Case {
    const char* name;
    SharedPtr<IApplicationEvent> other;
  };
  const Case cases[] = {
      {"empty pointer", {}},
      {"itself", event},
      // The version is not asked when the types differ.
      {"another type", mock(IApplicationEventTypes::SelectionChanged, std::nullopt)},
      {"another version", mock(IApplicationEventTypes::OccurrenceSelectionChanged, 201604)},
      // Same type and version from a class of its own: refused, not trusted.
      {"another class", mock(IApplicationEventTypes::OccurrenceSelectionChanged, 201603)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A refusal must also leave the items alone. Merging an event with itself counts as one, so a
    // is not added a second time.
    EXPECT_FALSE(event->Merge(c.other));
    EXPECT_THAT(Objects(*event), testing::ElementsAre(a.get()));
  }
}

TEST(OccurrenceSelectionEvent, MergeAppendsTheItemsThatEqualNoneAndSharesThem) {
  // The first and last differ only in the flag, which is enough to make them unequal, so both have
  // a place in the merged list.
  const auto a = Item("A"), b = Item("B"), c = Item("A", false);
  const auto event = Event({a});
  // Equal items inside the other event are appended once, the first of them.
  const auto other = Event({Item("A"), b, Item("B"), c, Item("A", false)});
  const auto otherObjects = Objects(*other);
  EXPECT_TRUE(event->Merge(other));
  // Of the five items in the other event, the first equals a, the third equals b and the fifth
  // equals c. That leaves b and c, taken over as the same objects and in their order.
  EXPECT_THAT(Objects(*event), testing::ElementsAre(a.get(), b.get(), c.get()));
  EXPECT_EQ(b.use_count(), 3);  // here, the other event and this one
  // The source keeps its items, duplicates included.
  EXPECT_EQ(Objects(*other), otherObjects);
}

TEST(OccurrenceSelectionEvent, MergeOfNothingNewSucceedsAndChangesNothing) {
  const auto a = Item("A"), b = Item("B", true, {"x"});
  const auto event = Event({a, b});
  // One event is empty, the other holds equal items in reverse order. Both merges return true, so
  // the result says that the event was accepted, not that something was added.
  for (const auto& other : {Event(), Event({Item("B", true, {"x"}), Item("A")})}) {
    EXPECT_TRUE(event->Merge(other));
    EXPECT_THAT(Objects(*event), testing::ElementsAre(a.get(), b.get()));
  }
}

// An item that records which items it is compared with.
class RecordingItem : public EventData {
 public:
  // The log is held by reference and has to outlive every item that writes to it.
  RecordingItem(const std::string& name, std::vector<std::pair<std::string, std::string>>& log)
      : EventData(DatabaseIdentifier(name), {}, true), name_(name), log_(log) {}
  using EventData::IsEqual;
  // The cast is unchecked and holds only because this test puts nothing but recording items into
  // its events. Answering false makes each item count as new, so Merge goes through all
  // comparisons and appends it.
  bool IsEqual(const EventData& other) const override {
    log_.emplace_back(name_, static_cast<const RecordingItem&>(other).name_);
    return false;
  }

 private:
  std::string name_;
  std::vector<std::pair<std::string, std::string>>& log_;
};

TEST(OccurrenceSelectionEvent, MergeAsksTheOtherItemsAgainstAllItemsSoFar) {
  std::vector<std::pair<std::string, std::string>> log;
  const auto item = [&](const char* name) { return SharedPtr<EventData>(new RecordingItem(name, log)); };
  const auto event = Event({item("m1")});
  EXPECT_TRUE(event->Merge(Event({item("t1"), item("t2")})));
  // (asked, argument): t2 is also compared with t1, appended by this merge.
  using Comparison = std::pair<std::string, std::string>;
  // First t1 is asked about m1 and appended, then t2 about m1 and t1, three comparisons in all.
  // The incoming item is the one asked, and the existing items are its arguments in list order.
  EXPECT_THAT(log, testing::ElementsAre(Comparison{"t1", "m1"}, Comparison{"t2", "m1"}, Comparison{"t2", "t1"}));
}

// Has no content. Only its address matters, to show that the context is passed on.
class TestContext : public IApplicationEventContext {};

// Joins the general handler interface, which Accept takes, with the one specific to this event,
// through which Handle is called. A handler needs both to be reached.
class MockHandler : public IApplicationEvent::IHandler, public OccurrenceSelectionEvent::Handler {
 public:
  MOCK_METHOD(void, Handle, (SharedPtr<OccurrenceSelectionEvent>, IApplicationEvent::Context), (override));
};

// Serves another event class of the same template.
using OtherEvent = Orvik::Tovix::BaseApplicationEvent<IApplicationEventTypes::SelectionChanged, EventData,
                                                      Orvik::Tovix::_2016_03::VersionConstants>;
// Its event differs from the selection event only in the type constant, yet that makes its Handler
// an unrelated interface. Being strict where it is used, it fails the test if Handle is called.
class OtherHandler : public IApplicationEvent::IHandler, public OtherEvent::Handler {
 public:
  MOCK_METHOD(void, Handle, (SharedPtr<OtherEvent>, IApplicationEvent::Context), (override));
};

TEST(OccurrenceSelectionEvent, AcceptHandsItselfAndTheContextToItsHandlersOnly) {
  const auto event = Event({Item("A")});
  const IApplicationEvent::Context context(new TestContext());

  SharedPtr<testing::StrictMock<OtherHandler>> other(new testing::StrictMock<OtherHandler>());
  event->Accept(other, context);
  // A handler that serves no event type at all is passed over silently as well.
  event->Accept(SharedPtr<IApplicationEvent::IHandler>(new IApplicationEvent::IHandler()), context);

  SharedPtr<testing::StrictMock<MockHandler>> handler(new testing::StrictMock<MockHandler>());
  // Comparing raw pointers proves that the handler gets this very event and context, not copies.
  // The expectation is met by exactly one call.
  EXPECT_CALL(*handler, Handle(testing::Property(&SharedPtr<OccurrenceSelectionEvent>::get, event.get()),
                               testing::Property(&IApplicationEvent::Context::get, context.get())));
  event->Accept(handler, context);
}

TEST(OccurrenceSelectionEvent, SharesItsItemsAndReleasesEachOnce) {
  const auto a = Item("A"), b = Item("B");
  // The item a is added twice and held twice: with the local pointer that makes 3, against 2 for
  // b.
  auto event = Event({a, b, a});
  EXPECT_EQ(&event->GetData(), &event->GetData());  // the list itself
  EXPECT_EQ(a.use_count(), 3);
  EXPECT_EQ(b.use_count(), 2);
  // The event has no other owner, so it is destroyed here and must give back both holds on a,
  // taking its count from 3 to 1.
  event.reset();
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(b.use_count(), 1);
}

}  // namespace
