// Data-management value classes and the event-bus providers.

#include "Orvik/DataManagement/DatabaseIdentifier.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "Orvik/DataManagement/Tovix/OccurrenceSelectionEventData.h"
#include "Orvik/Tovix/ApplicationEvent.h"
#include "Standin/Memory.h"

namespace {

using Orvik::DataManagement::DatabaseIdentifier;
using Orvik::DataManagement::Tovix::_2016_03::OccurrenceSelectionEventData;
using Orvik::DataManagement::Tovix::_2016_03::SelectionData;
using Orvik::Memory::SharedPtr;
using Orvik::Memory::SMString;
using Orvik::Tovix::IApplicationEvent;
using Orvik::Tovix::IApplicationEventProvider;
using Orvik::Tovix::IApplicationEventTypes;

using namespace std::string_literals;

// A default identifier, or one resolved to text.
struct Id {
  // When this is false, Make ignores the text and returns the default identifier, so the text in
  // such a row is only filler.
  bool resolved;
  std::string text;
  // The whole std::string is handed over, length included, so a zero byte inside the text is not
  // lost on the way.
  DatabaseIdentifier Make() const { return resolved ? DatabaseIdentifier(text) : DatabaseIdentifier(); }
};

// Equality depends on the state as well as the text: a default identifier equals another default
// one, but not one resolved to empty text.
TEST(DatabaseIdentifier, EqualityTable) {
  struct Case {
    Id a, b;
    bool equal;
  };
  // The s suffix on the literals with a zero byte matters. Without it the std::string would end at
  // the zero, "a\0b" and "a\0c" would both become "a", and the last two rows would test nothing
  // about bytes after a zero.
  const Case cases[] = {
      {{false, ""}, {false, ""}, true},
      {{false, ""}, {true, ""}, false},
      {{true, ""}, {false, ""}, false},
      {{false, ""}, {true, "id1"}, false},
      {{true, "id1"}, {true, "id1"}, true},
      {{true, "id1"}, {true, "id2"}, false},
      {{true, "a\0b"s}, {true, "a\0c"s}, false},
      {{true, "a\0b"s}, {true, "a"}, false},
  };
  for (const Case& c : cases) {
    const DatabaseIdentifier a = c.a.Make();
    const DatabaseIdentifier b = c.b.Make();
    EXPECT_EQ(a == b, c.equal) << c.a.resolved << "'" << c.a.text << "' vs " << c.b.resolved << "'" << c.b.text << "'";
    // Each row is also checked with the sides swapped, so a comparison that looks at the state of
    // only one side fails.
    EXPECT_EQ(b == a, c.equal);
  }
}

TEST(DatabaseIdentifier, CopyKeepsTextAndState) {
  const DatabaseIdentifier resolved("a\0b"s);
  const DatabaseIdentifier copy(resolved);
  EXPECT_FALSE(copy.IsDefault());
  // The length 3 is given because a bare literal passed as a pointer would be measured up to its
  // first zero byte.
  EXPECT_EQ(copy.GetText(), SMString("a\0b", 3));
  EXPECT_TRUE(copy == resolved);
  EXPECT_TRUE(DatabaseIdentifier(DatabaseIdentifier()).IsDefault());
}

TEST(OperationError, RecordsMessagesInOrder) {
  Orvik::DataManagement::OperationError error;
  EXPECT_TRUE(error.GetMessages().empty());
  error.Record("first");
  error.Record("second");
  // An ASSERT rather than an EXPECT, because the lines below index the list and must not run when
  // it is shorter.
  ASSERT_EQ(error.GetMessages().size(), 2u);
  EXPECT_EQ(error.GetMessages()[0], SMString("first"));
  EXPECT_EQ(error.GetMessages()[1], SMString("second"));
}

// Turns nested lists into the selection's own list type: each inner list becomes one occurrence,
// and its strings become that occurrence's ids in the same order. An outer list {{"o1", "o2"},
// {"o3"}} gives two occurrences with two ids and one id.
OccurrenceSelectionEventData::SelectedOccurrenceList Occurrences(
    const std::vector<std::vector<std::string>>& lists) {
  OccurrenceSelectionEventData::SelectedOccurrenceList occurrences;
  for (const auto& ids : lists) {
    OccurrenceSelectionEventData::SelectedOccurrence occurrence;
    for (const std::string& id : ids) occurrence.occurrenceIds.emplace_back(id.data(), id.size());
    occurrences.push_back(occurrence);
  }
  return occurrences;
}

// Plain values for one event data object. Each Make call builds a new object from them, so two
// objects made from equal values are distinct and can only compare equal by content.
struct ItemValues {
  Id product;
  std::vector<std::vector<std::string>> occurrences;
  bool flag;
  SharedPtr<OccurrenceSelectionEventData> Make() const {
    return SharedPtr<OccurrenceSelectionEventData>(
        new OccurrenceSelectionEventData(product.Make(), Occurrences(occurrences), flag));
  }
};

// Each unequal row differs from the base in one respect only, so a failing row points at the part
// that the comparison overlooks. Order counts at both levels: among the occurrences and among the
// ids inside one.
TEST(OccurrenceSelectionEventData, IsEqualTable) {
  const ItemValues base{{true, "p"}, {{"o1", "o2"}, {"o3"}}, true};
  struct Case {
    const char* what;
    ItemValues other;
    bool equal;
  };
  const Case cases[] = {
      {"same values", base, true},
      {"other product", {{true, "q"}, base.occurrences, true}, false},
      {"default product", {{false, ""}, base.occurrences, true}, false},
      {"other flag", {base.product, base.occurrences, false}, false},
      {"occurrences reordered", {base.product, {{"o3"}, {"o1", "o2"}}, true}, false},
      {"ids reordered", {base.product, {{"o2", "o1"}, {"o3"}}, true}, false},
      {"one occurrence fewer", {base.product, {{"o1", "o2"}}, true}, false},
      {"one id more", {base.product, {{"o1", "o2", "o4"}, {"o3"}}, true}, false},
      {"no occurrences", {base.product, {}, true}, false},
  };
  const SharedPtr<OccurrenceSelectionEventData> mine = base.Make();
  for (const Case& c : cases) {
    const SharedPtr<OccurrenceSelectionEventData> other = c.other.Make();
    EXPECT_EQ(mine->IsEqual(*other), c.equal) << c.what;
    EXPECT_EQ(other->IsEqual(*mine), c.equal) << c.what;
    // The same comparison with the argument seen as its base class, which must still find the
    // values of the derived object behind the reference.
    EXPECT_EQ(mine->IsEqual(static_cast<const SelectionData&>(*other)), c.equal) << c.what;
  }
}

// Adds nothing of its own, so it shows the IsEqual that a class gets from SelectionData when it
// does not supply one.
struct OtherData : SelectionData {};

TEST(OccurrenceSelectionEventData, OtherDataClassesNeverCompareEqual) {
  // Default product, no occurrences and a false flag: there is hardly a value here that could
  // differ, so a false result has to come from the class of the other object.
  const SharedPtr<OccurrenceSelectionEventData> data = ItemValues{{false, ""}, {}, false}.Make();
  const OtherData other;
  EXPECT_FALSE(data->IsEqual(other));
  EXPECT_FALSE(other.IsEqual(*data));
  // The inherited comparison does not even accept the object itself, so a data class that wants
  // equality has to override it.
  EXPECT_FALSE(other.IsEqual(other));
}

TEST(OccurrenceSelectionEventData, LivesInTheHostAllocatorAndCopiesItsArguments) {
  using Standin::Source;
  // Read before the inner scope opens. The scope ends the life of the data and of its arguments,
  // so the count can be compared with this one afterwards.
  const std::size_t liveBefore = Standin::GetAllocationStats(Source::HostAllocator).live;
  {
    auto occurrences = Occurrences({{"o1"}});
    const DatabaseIdentifier product("p");
    SharedPtr<OccurrenceSelectionEventData> data(new OccurrenceSelectionEventData(product, occurrences, true));
    // Emptying the caller's list after construction shows that the data holds its own copy; the
    // checks below would otherwise find no occurrence.
    occurrences.clear();
    ASSERT_EQ(data->GetOccurrences().size(), 1u);
    EXPECT_EQ(data->GetOccurrences()[0].occurrenceIds[0], SMString("o1"));
    EXPECT_TRUE(data->GetProduct() == DatabaseIdentifier("p"));
    EXPECT_TRUE(data->GetFlag());
    // Only more than before is asked for, not an exact number, so the test does not depend on how
    // many blocks the object and its strings take.
    EXPECT_GT(Standin::GetAllocationStats(Source::HostAllocator).live, liveBefore);
  }
  EXPECT_EQ(Standin::GetAllocationStats(Source::HostAllocator).live, liveBefore);
}

// An event with a fixed type and version, which is what the provider tests look at. Accept does
// nothing and Merge refuses, so neither has an effect that a test could mistake for the
// provider's.
class FixedEvent : public IApplicationEvent {
 public:
  FixedEvent(IApplicationEventTypes::Type type, int version) : type_(type), version_(version) {}
  IApplicationEventTypes::Type GetType() const override { return type_; }
  int GetVersion() const override { return version_; }
  void Accept(SharedPtr<IHandler>, Context) override {}
  bool Merge(const SharedPtr<IApplicationEvent>&) override { return false; }

 private:
  IApplicationEventTypes::Type type_;
  int version_;
};

SharedPtr<IApplicationEvent> MakeEvent(IApplicationEventTypes::Type type, int version) {
  return SharedPtr<IApplicationEvent>(new FixedEvent(type, version));
}

SharedPtr<IApplicationEventProvider> MakeProvider(const SharedPtr<IApplicationEvent>& event) {
  return SharedPtr<IApplicationEventProvider>(new Orvik::Tovix::BasicApplicationEventProvider(event));
}

TEST(BasicApplicationEventProvider, ReportsAndHandsOutItsEvent) {
  const SharedPtr<IApplicationEvent> event = MakeEvent(IApplicationEventTypes::KindBEvent, 7);
  const SharedPtr<IApplicationEventProvider> provider = MakeProvider(event);
  // One reference is the local variable and the other is held by the provider, which therefore
  // keeps the event alive by itself.
  EXPECT_EQ(event.use_count(), 2);
  EXPECT_EQ(provider->GetEventType(), IApplicationEventTypes::KindBEvent);
  EXPECT_EQ(provider->GetNewestVersionAvailable(), 7);
  EXPECT_TRUE(provider->IsVersionAvailable(7));
  EXPECT_FALSE(provider->IsVersionAvailable(6));
  // Comparing raw pointers shows that the very same event is handed out, not an equal copy. A
  // version the provider lacks yields an empty pointer instead of an exception.
  EXPECT_EQ(provider->GetEvent(7).get(), event.get());
  EXPECT_FALSE(provider->GetEvent(8));
}

TEST(BasicApplicationEventProvider, RefusesAnEmptyEvent) {
  // The refusal comes from the constructor, so no provider without an event comes into being and
  // later calls need not expect one.
  EXPECT_THROW(Orvik::Tovix::BasicApplicationEventProvider(SharedPtr<IApplicationEvent>()), Orvik::Error::Exception);
}

TEST(EventProviderAggregation, AnswersForItsProvidersInOrder) {
  const auto oldEvent = MakeEvent(IApplicationEventTypes::KindAEvent, 1);
  const auto newEvent = MakeEvent(IApplicationEventTypes::KindAEvent, 2);
  const auto secondOld = MakeEvent(IApplicationEventTypes::KindAEvent, 1);
  // The first and third providers both offer version 1 with different events, which makes the
  // order of the list visible in the answers.
  Orvik::Tovix::ProviderList providers{MakeProvider(oldEvent), MakeProvider(newEvent), MakeProvider(secondOld)};
  Orvik::Tovix::EventProviderAggregation aggregation(IApplicationEventTypes::KindAEvent, providers);

  EXPECT_EQ(providers[0].use_count(), 2);  // its own references
  EXPECT_EQ(aggregation.GetEventType(), IApplicationEventTypes::KindAEvent);
  // The newest version is the highest one, not that of the last provider: the list holds 1, 2, 1
  // and the answer is 2.
  EXPECT_EQ(aggregation.GetNewestVersionAvailable(), 2);
  EXPECT_TRUE(aggregation.IsVersionAvailable(1));
  EXPECT_TRUE(aggregation.IsVersionAvailable(2));
  EXPECT_FALSE(aggregation.IsVersionAvailable(3));
  // Two providers could answer for version 1; the earlier one in the list wins, so this is the
  // first event and not the third.
  EXPECT_EQ(aggregation.GetEvent(1).get(), oldEvent.get());
  EXPECT_EQ(aggregation.GetEvent(2).get(), newEvent.get());
  EXPECT_FALSE(aggregation.GetEvent(3));
  ASSERT_EQ(aggregation.GetProviders().size(), 3u);
  EXPECT_EQ(aggregation.GetProviders()[2].get(), providers[2].get());

  // With no providers the type can only come from the constructor argument, and every version
  // asked for is simply unavailable.
  const Orvik::Tovix::EventProviderAggregation empty(IApplicationEventTypes::KindCEvent, {});
  EXPECT_FALSE(empty.IsVersionAvailable(1));
  EXPECT_EQ(empty.GetEventType(), IApplicationEventTypes::KindCEvent);
}

}  // namespace
