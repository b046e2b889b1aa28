/*
 * Runs ApplicationEventFactory against fakes and checks how it groups references by type name,
 * which type factories it calls in which order, and how it bundles their providers by event type.
 * Fakes write into a journal owned by the fixture, which therefore has to outlive the factory;
 * tests compare journal and provider list with tables. Expected orders follow from hash values and
 * bucket counts, so a change to the hash or to map growth changes the tables. Failure tests
 * compare live block counts before and after a call that throws. The last group builds the real
 * registry instead of fakes.
 */
#include "ApplicationEventFactory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Orvik/Error/Exception.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"
#include "PDM_Tovix_Interop_UidObjEventFactory.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"
#include "support/FactoryOperations.h"
#include "support/FailureCountdown.h"

namespace {

namespace Interop = Orvik::PDM::Tovix::Interop;
using Interop::ApplicationEventFactory;
using Interop::ObjectRefList;
using Interop::PayloadList;
using Interop::ProviderList;
using Orvik::Memory::SharedPtr;
using Orvik::Tovix::EventProviderAggregation;
using Orvik::Tovix::IApplicationEventProvider;
using EventType = Orvik::Tovix::IApplicationEventTypes::Type;
using FactoryOperations::Operation;
using Standin::Source;

// ---------------------------------------------------------------------------
// Fakes: type factories that record their calls and append providers of
// chosen event types; providers that count their living instances.

class FakeProvider final : public IApplicationEventProvider {
 public:
  // Takes a plain number so that the tables can use event types such as 99 or 17 without a named
  // enumerator. typeFails does not affect construction; the error comes later, when the event type
  // is read.
  FakeProvider(std::uint32_t type, bool typeFails) : type_(static_cast<EventType>(type)), typeFails_(typeFails) {
    ++living;
  }
  ~FakeProvider() override { --living; }
  EventType GetEventType() const override {
    if (typeFails_) throw Orvik::Error::Exception("FakeProvider: no event type");
    return type_;
  }
  bool IsVersionAvailable(int) const override { return false; }
  int GetNewestVersionAvailable() const override { return 0; }
  SharedPtr<Orvik::Tovix::IApplicationEvent> GetEvent(int) override { return {}; }

  // Shared by the whole process, so a leaked provider also shifts the count in later tests. While
  // a FactoryTest fixture is alive its sentinel accounts for one.
  static inline int living = 0;

 private:
  EventType type_;
  bool typeFails_;
};

SharedPtr<IApplicationEventProvider> MakeProvider(std::uint32_t type, bool typeFails = false) {
  return SharedPtr<IApplicationEventProvider>(new FakeProvider(type, typeFails));
}

struct Call {
  std::string factory;
  Operation op;
  PayloadList first;
  PayloadList second;
  // Empty where the operation has no code, which keeps "no code passed" distinct from a code of 0.
  std::optional<std::uint32_t> code;

  // Compares every field, payload order included. Comparing two vectors of calls therefore also
  // checks the order in which the type factories were called.
  bool operator==(const Call&) const = default;
  friend void PrintTo(const Call& call, std::ostream* os) {
    *os << call.factory << '.' << FactoryOperations::ShortName(call.op) << testing::PrintToString(call.first)
        << testing::PrintToString(call.second);
    if (call.code) *os << " code " << *call.code;
  }
};

// What a fake type factory does after recording a call.
struct Behaviour {
  std::vector<std::uint32_t> emit;  // event types of the providers it appends, in order
  bool typeFails = false;           // its providers throw from GetEventType
  bool fails = false;               // it throws after appending
};

// One journal serves all fakes of a fixture, so its order is the order across type factories, not
// within one.
struct Journal {
  std::vector<Call> calls;
  // Plain pointers, kept for identity checks. They hold no reference, so they do not disturb the
  // use counts the tests read, and they dangle once the provider lists are gone.
  std::vector<const IApplicationEventProvider*> emitted;  // in order of appending
};

// Each operation is turned into one Call and passed to Handle, so recording, emitting and failing
// work alike for all four. The journal is held by reference and must outlive the fake.
class FakeTypeFactory final : public Interop::IInteropTypeEventFactory {
 public:
  FakeTypeFactory(std::string name, Behaviour behaviour, Journal& journal)
      : name_(std::move(name)), behaviour_(std::move(behaviour)), journal_(journal) {}

  void CreateKindAEvents(const PayloadList& payloads, ProviderList& providers) override {
    Handle({name_, Operation::KindA, payloads, {}, std::nullopt}, providers);
  }
  void CreateKindBEvents(const PayloadList& payloads, std::uint32_t code, ProviderList& providers) override {
    Handle({name_, Operation::KindB, payloads, {}, code}, providers);
  }
  void CreateKindCEvents(const PayloadList& payloads, ProviderList& providers) override {
    Handle({name_, Operation::KindC, payloads, {}, std::nullopt}, providers);
  }
  void CreateSelectionEvents(const PayloadList& first, const PayloadList& second, ProviderList& providers) override {
    Handle({name_, Operation::Selection, first, second, std::nullopt}, providers);
  }

 private:
  // Records before doing anything that can throw, so that a failing call still shows up in the
  // journal; the failure tests count on seeing two calls.
  void Handle(Call call, ProviderList& providers) {
    journal_.calls.push_back(std::move(call));
    for (std::uint32_t type : behaviour_.emit) {
      SharedPtr<IApplicationEventProvider> provider = MakeProvider(type, behaviour_.typeFails);
      // The address has to be read before the move below hands the provider to the list.
      journal_.emitted.push_back(provider.get());
      providers.push_back(std::move(provider));
    }
    // Thrown after the providers were appended, so the caller is left with a partly filled list
    // that it has to discard.
    if (behaviour_.fails) throw Orvik::Error::Exception("FakeTypeFactory: failed");
  }

  std::string name_;
  Behaviour behaviour_;
  Journal& journal_;
};

using Refs = std::vector<std::pair<std::string, std::string>>;  // (type name, payload)

// Keeps order and duplicates, since the dispatch cases check both.
ObjectRefList MakeRefs(const Refs& refs) {
  ObjectRefList objects(refs.size());
  for (std::size_t i = 0; i < refs.size(); ++i) {
    objects[i].type = refs[i].first;
    objects[i].payload = refs[i].second;
  }
  return objects;
}

std::size_t Live(Source source) { return Standin::GetAllocationStats(source).live; }

const char* SourceName(Source source) {
  switch (source) {
    case Source::HostAllocator:
      return "HostAllocator";
    case Source::ControlBlocks:
      return "ControlBlocks";
    case Source::GlobalHeap:
      return "GlobalHeap";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so a compiler can
  // warn about a new source that is not handled.
  return "Unknown";
}

// Needs the full 32 bits, so passing it through a narrower integer would change it and show in the
// journal.
constexpr std::uint32_t kCode = 0xC0DE0007;

// The code a call passes on: kCode, by kind B only.
std::optional<std::uint32_t> CodeOf(Operation operation) {
  // The explicit optional gives both branches a common type; a bare kCode and nullopt have none.
  return operation == Operation::KindB ? std::optional<std::uint32_t>(kCode) : std::nullopt;
}

// Calls operation with objects, as the first list of a selection change.
void Invoke(ApplicationEventFactory& factory, Operation operation, const ObjectRefList& objects,
            ProviderList& providers) {
  // The second list is empty, so one table of expected payloads fits the kind operations and the
  // selection change alike.
  FactoryOperations::Call(factory, operation, objects, {}, kCode, providers);
}

// Test names: the operation, then the case.
template <class Info>
std::string CaseName(const Info& info) {
  // Works for any parameter tuple of an operation and a case with a name member. The case names
  // must be unique within their table and use only letters, digits and underscores, as GoogleTest
  // demands of test names.
  return FactoryOperations::ShortName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
}

// Does not derive from testing::Test: the fixtures below combine it with testing::Test or
// TestWithParam, which brings its own Test base, and a second one would make the fixture
// ambiguous. GoogleTest builds a new fixture per test, so the journal starts empty.
class FactoryTest {
 protected:
  // A factory whose registry holds fakes under the given type names.
  ApplicationEventFactory MakeFactory(const std::vector<std::pair<std::string, Behaviour>>& types) {
    ApplicationEventFactory::TypeRegistry registry;
    for (const auto& [name, behaviour] : types) {
      // The fake gets its registered name as its own, which is how a journal entry tells which
      // registry slot was used.
      registry.Emplace(name, SharedPtr<Interop::IInteropTypeEventFactory>(new FakeTypeFactory(name, behaviour, journal_)));
    }
    return ApplicationEventFactory(std::move(registry));
  }
  ApplicationEventFactory MakeFactory(const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, Behaviour>> types;
    // A default Behaviour emits nothing and does not fail, so tests using this overload see pure
    // dispatch and no aggregations.
    for (const std::string& name : names) types.emplace_back(name, Behaviour{});
    return MakeFactory(types);
  }

  // A caller's list holding one provider of its own.
  ProviderList CallerList() {
    // The factory must append behind this entry and leave it at index 0; the tests check that even
    // after a failure.
    ProviderList providers;
    providers.push_back(sentinel_);
    return providers;
  }

  Journal journal_;
  // Event type 99 appears in no emit list, so the sentinel cannot be mistaken for an emitted
  // provider. The list from CallerList and this member refer to the same object.
  SharedPtr<IApplicationEventProvider> sentinel_ = MakeProvider(99);
};

// ---------------------------------------------------------------------------
// Type-name hash.

struct HashCase {
  const char* name;
  // A std::string built with an explicit length, because a plain literal would end at the first
  // zero byte and the bytes after it would not reach the hasher.
  std::string text;
  std::uint64_t hash;
};
// Without a PrintTo, GoogleTest describes a parameter by dumping its bytes. The other case types
// have one for the same reason.
void PrintTo(const HashCase& c, std::ostream* os) { *os << c.name; }

// The hash starts at 0 and for each signed byte becomes hash * 27 + byte, modulo 2^64, until a
// zero byte. For "abc": 97, then 97 * 27 + 98 = 2717, then 2717 * 27 + 99 = 73458.
const HashCase kHashCases[] = {
    {"Empty", "", 0},
    {"Abc", "abc", 73458},  // 97 * 729 + 98 * 27 + 99
    {"HighByteIsNegative", "\xE9", 18446744073709551593u},  // 0xE9 is -23 as a signed byte: 2^64 - 23
    {"StopsAtZeroByte", std::string("ab\0cd", 5), 2717},    // "ab": 97 * 27 + 98
    {"IgnoresEverythingAfterZeroByte", std::string("ab\0\xE9", 4), 2717},
    {"WrapsModulo2To64", std::string(20, 'z'), 3273792798158162608u},  // 122 * (27^19 + ... + 1) mod 2^64
};

class StringHasherTest : public testing::TestWithParam<HashCase> {};

// The text is handed over whole, zero bytes included, so stopping early is the work of the hasher
// and not of the test.
TEST_P(StringHasherTest, HashesBytesUpToTheFirstZero) {
  const HashCase& c = GetParam();
  EXPECT_EQ(ApplicationEventFactory::StringHasher()(c.text), c.hash);
}

INSTANTIATE_TEST_SUITE_P(Values, StringHasherTest, testing::ValuesIn(kHashCases),
                         [](const testing::TestParamInfo<HashCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Dispatch of the three kind operations.

struct Group {
  std::string type;
  PayloadList payloads;
};

// Expected calls come in map order, not input order. In TypesVisitedInMapOrder, U (85) and W (87)
// sit together in bucket 1 of 2; T (84) is the third name and grows the map to 4 buckets, where
// 84, 85 and 87 fall into 0, 1 and 3, giving T, U, W.
struct DispatchCase {
  const char* name;
  // Names in refs but not here still take part in the grouping, and can make the map grow, yet
  // lead to no call.
  std::vector<std::string> registered;
  Refs refs;
  std::vector<Group> calls;  // expected, in order
};
void PrintTo(const DispatchCase& c, std::ostream* os) { *os << c.name; }

// T, U, V, W, X hash to 84 .. 88: T and X share bucket 0 of 2 and of 4.
const DispatchCase kDispatchCases[] = {
    {"SameTypeGroupedInInputOrder", {"T", "U"}, {{"T", "p1"}, {"U", "p2"}, {"T", "p3"}},
     {{"T", {"p1", "p3"}}, {"U", {"p2"}}}},
    // U and W share bucket 1 of 2; T makes the map grow, which parts them.
    {"TypesVisitedInMapOrder", {"T", "U", "W"}, {{"U", "p1"}, {"W", "p2"}, {"T", "p3"}},
     {{"T", {"p3"}}, {"U", {"p1"}}, {"W", {"p2"}}}},
    {"UnregisteredTypeBetweenRegisteredOnesSkipped", {"T", "U"}, {{"T", "p1"}, {"X", "p2"}, {"U", "p3"}},
     {{"T", {"p1"}}, {"U", {"p3"}}}},
    {"OnlyUnregisteredTypesCallNothing", {"T"}, {{"X", "p1"}, {"V", "p2"}}, {}},
    {"DuplicatePayloadsKept", {"T"}, {{"T", "p1"}, {"T", "p1"}, {"T", "p2"}}, {{"T", {"p1", "p1", "p2"}}}},
    {"EmptyListCallsNothing", {"T"}, {}, {}},
    // Both hash like "T" (bucket 0), so the later name comes first. Hashed
    // whole, "T\0a" would be odd (61333) and come after "T".
    {"NamesThatHashAlikeStayApart", {"T", std::string("T\0a", 3)}, {{"T", "p1"}, {std::string("T\0a", 3), "p2"}},
     {{std::string("T\0a", 3), {"p2"}}, {"T", {"p1"}}}},
};

// Combining the operations with the table runs every case through each kind operation, so they
// cannot drift apart in how they group.
class KindDispatch : public FactoryTest, public testing::TestWithParam<std::tuple<Operation, DispatchCase>> {};

TEST_P(KindDispatch, CallsEachRegisteredTypeOnceWithItsPayloads) {
  const auto& [operation, c] = GetParam();
  ApplicationEventFactory factory = MakeFactory(c.registered);
  const ObjectRefList objects = MakeRefs(c.refs);
  ProviderList providers = CallerList();

  Invoke(factory, operation, objects, providers);

  std::vector<Call> expected;
  // The second list stays empty for the kind operations, and CodeOf adds the code for kind B
  // alone.
  for (const Group& group : c.calls) expected.push_back({group.type, operation, group.payloads, {}, CodeOf(operation)});
  EXPECT_EQ(journal_.calls, expected);
  // The fakes emit nothing here, so even a call that reached type factories must not append an
  // empty aggregation.
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0], sentinel_);
  // The caller's references must come out unchanged: moving payloads out of them instead of
  // copying would show here as emptied strings.
  EXPECT_EQ(objects.size(), c.refs.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    EXPECT_EQ(objects[i].type, c.refs[i].first);
    EXPECT_EQ(objects[i].payload, c.refs[i].second);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KindDispatch,
                         testing::Combine(testing::ValuesIn(FactoryOperations::kKindOperations), testing::ValuesIn(kDispatchCases)),
                         [](const auto& info) { return CaseName(info); });

// ---------------------------------------------------------------------------
// Dispatch of the selection change.

struct SelectionGroup {
  std::string type;
  // Either list may be empty when the type occurs in just one of the inputs; the type factory is
  // still called once, with both.
  PayloadList first;
  PayloadList second;
};

// In BothListsMergedPerType, W occurs only in the second input. As the third name it grows the map
// to 4 buckets, so the visiting order is T (bucket 0), U (bucket 1), W (bucket 3).
struct SelectionCase {
  const char* name;
  std::vector<std::string> registered;
  Refs first;
  Refs second;
  std::vector<SelectionGroup> calls;
};
void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }

const SelectionCase kSelectionCases[] = {
    {"FirstOnly", {"T"}, {{"T", "p1"}}, {}, {{"T", {"p1"}, {}}}},
    {"TypeOnlyInSecondGetsAnEmptyFirst", {"T"}, {}, {{"T", "p1"}}, {{"T", {}, {"p1"}}}},
    {"BothListsMergedPerType", {"T", "U", "W"}, {{"T", "p1"}, {"U", "p2"}, {"T", "p3"}}, {{"U", "p4"}, {"W", "p5"}},
     {{"T", {"p1", "p3"}, {}}, {"U", {"p2"}, {"p4"}}, {"W", {}, {"p5"}}}},
    {"UnregisteredTypeSkipped", {"T"}, {{"X", "p1"}}, {{"T", "p2"}, {"X", "p3"}}, {{"T", {}, {"p2"}}}},
    {"BothEmptyCallNothing", {"T"}, {}, {}, {}},
};

class SelectionDispatch : public FactoryTest, public testing::TestWithParam<SelectionCase> {};

TEST_P(SelectionDispatch, CallsEachRegisteredTypeOnceWithBothLists) {
  const SelectionCase& c = GetParam();
  ApplicationEventFactory factory = MakeFactory(c.registered);
  ProviderList providers = CallerList();

  // Both inputs are temporaries that die at the end of this statement. The later comparison works
  // because the fakes copied the payload lists into the journal.
  factory.CreateSelectionEvents(MakeRefs(c.first), MakeRefs(c.second), providers);

  std::vector<Call> expected;
  for (const SelectionGroup& group : c.calls) {
    expected.push_back({group.type, Operation::Selection, group.first, group.second, std::nullopt});
  }
  EXPECT_EQ(journal_.calls, expected);
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0], sentinel_);
}

INSTANTIATE_TEST_SUITE_P(Cases, SelectionDispatch, testing::ValuesIn(kSelectionCases),
                         [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Aggregation of the providers per event type.

struct Aggregate {
  std::uint32_t type;
  // Indices follow Journal::emitted, so 0 is the first provider appended by any fake during the
  // call, whichever type factory it came from.
  std::vector<std::size_t> emitted;  // indices into the providers the fakes appended
};

// Expects providers to hold the sentinel and then exactly the aggregations
// given (a prefix of them when prefixOnly), each an EventProviderAggregation.
void ExpectAggregations(const ProviderList& providers, const SharedPtr<IApplicationEventProvider>& sentinel,
                        const Journal& journal, const std::vector<Aggregate>& expected, bool prefixOnly = false) {
  // The assertions here return from this helper only. A caller that relies on the list having
  // passed must check HasFatalFailure itself.
  ASSERT_FALSE(providers.empty());
  EXPECT_EQ(providers[0], sentinel);
  if (prefixOnly) {
    // The upper bound also keeps expected[i - 1] below within range.
    ASSERT_LE(providers.size(), 1 + expected.size());
  } else {
    ASSERT_EQ(providers.size(), 1 + expected.size());
  }
  for (std::size_t i = 1; i < providers.size(); ++i) {
    // Checks the concrete class, since a provider passed on without its aggregation could report
    // the same event type.
    const auto* aggregation = dynamic_cast<const EventProviderAggregation*>(providers[i].get());
    ASSERT_NE(aggregation, nullptr) << "entry " << i << " is not an aggregation";
    // Shifted by one because index 0 of the list is the sentinel.
    const Aggregate& want = expected[i - 1];
    EXPECT_EQ(static_cast<std::uint32_t>(aggregation->GetEventType()), want.type) << "entry " << i;
    std::vector<const IApplicationEventProvider*> held;
    for (const auto& provider : aggregation->GetProviders()) held.push_back(provider.get());
    std::vector<const IApplicationEventProvider*> wanted;
    // The at() call throws if the fakes emitted fewer providers than the table names, which fails
    // the test instead of reading past the end.
    for (std::size_t index : want.emitted) wanted.push_back(journal.emitted.at(index));
    // Compares addresses, so the aggregation must hold the very objects the fakes appended, in
    // that order, and not just providers of the same type.
    EXPECT_EQ(held, wanted) << "entry " << i;
  }
}

// In ThirdTypeGrowsTheMap, 5 and 16 fill the two buckets, then 9 grows the map to 4. There 16 is
// in bucket 0 while 5 and 9 share bucket 1, with the later 9 in front, which gives 16, 9, 5.
struct AggregationCase {
  const char* name;
  std::vector<std::uint32_t> emit;
  std::vector<Aggregate> expected;
};
void PrintTo(const AggregationCase& c, std::ostream* os) { *os << c.name; }

// Event types hash as value * 0x9E3779B1 (low 32 bits): 2, 4 and 16 even,
// 1, 3, 5 and 9 odd; 5 and 9 share bucket 1 of 4.
const AggregationCase kAggregationCases[] = {
    {"NoProvidersAppendNothing", {}, {}},
    {"SingleProviderStillAggregated", {2}, {{2, {0}}}},
    {"SameTypeSharesOneAggregationInInputOrder", {1, 2, 1}, {{2, {1}}, {1, {0, 2}}}},
    {"SixteenBeforeFive", {16, 5}, {{16, {0}}, {5, {1}}}},
    {"SixteenBeforeFiveWhateverTheInputOrder", {5, 16}, {{16, {1}}, {5, {0}}}},
    {"ThirdTypeGrowsTheMap", {5, 16, 9}, {{16, {1}}, {9, {2}}, {5, {0}}}},
    // The multiplier is 1 modulo 16, so up to 16 buckets a type lands where
    // its own value would put it. The 17th type grows the map to 32 buckets,
    // where an odd type moves 16 buckets on (17 to bucket 1, 1 to bucket 17).
    {"SeventeenTypesSpreadByTheMultiplier",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17},
     {{17, {16}}, {2, {1}}, {4, {3}}, {6, {5}}, {8, {7}}, {10, {9}}, {12, {11}}, {14, {13}}, {16, {15}},
      {1, {0}}, {3, {2}}, {5, {4}}, {7, {6}}, {9, {8}}, {11, {10}}, {13, {12}}, {15, {14}}}},
};

class Aggregation : public FactoryTest, public testing::TestWithParam<std::tuple<Operation, AggregationCase>> {};

TEST_P(Aggregation, AppendsOneAggregationPerEventTypeAfterTheCallersEntries) {
  const auto& [operation, c] = GetParam();
  // A single type factory emits everything, so the result depends on the event types alone and not
  // on the order of type names.
  ApplicationEventFactory factory = MakeFactory({{"T", Behaviour{c.emit}}});
  ProviderList providers = CallerList();

  Invoke(factory, operation, MakeRefs({{"T", "p1"}}), providers);

  ExpectAggregations(providers, sentinel_, journal_, c.expected);
  // The static_cast below is valid only if the helper confirmed that each entry is an aggregation.
  if (HasFatalFailure()) return;
  // The call's own list is gone: each aggregation holds the only reference.
  for (std::size_t i = 1; i < providers.size(); ++i) {
    for (const auto& provider : static_cast<const EventProviderAggregation&>(*providers[i]).GetProviders()) {
      // Journal entries are plain pointers and do not count. A value of 2 would mean that some
      // list or map of the call still holds the provider.
      EXPECT_EQ(provider.use_count(), 1);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Aggregation,
                         testing::Combine(testing::ValuesIn(FactoryOperations::kOperations), testing::ValuesIn(kAggregationCases)),
                         [](const auto& info) { return CaseName(info); });

class FactoryScenario : public FactoryTest, public testing::Test {};

TEST_F(FactoryScenario, ProvidersOfOneEventTypeFromTwoTypeFactoriesShareAnAggregation) {
  // T emits types 2 and 3 as indices 0 and 1, then U emits type 2 as index 2. Type 2 therefore
  // collects 0 and 2 although another type lies between them.
  ApplicationEventFactory factory = MakeFactory({{"T", Behaviour{{2, 3}}}, {"U", Behaviour{{2}}}});
  ProviderList providers = CallerList();

  factory.CreateKindCEvents(MakeRefs({{"U", "p1"}, {"T", "p2"}}), providers);

  // T is visited first (bucket 0), so its providers come first in the list.
  ExpectAggregations(providers, sentinel_, journal_, {{2, {0, 2}}, {3, {1}}});
}

TEST_F(FactoryScenario, CallsAppendAfterEarlierCalls) {
  ApplicationEventFactory factory = MakeFactory({{"T", Behaviour{{2}}}});
  ProviderList providers = CallerList();

  factory.CreateKindAEvents(MakeRefs({{"T", "p1"}}), providers);
  // Grouping covers one call at a time: the second call appends an aggregation of its own for type
  // 2 and does not extend the one already in the list.
  factory.CreateKindAEvents(MakeRefs({{"T", "p2"}}), providers);

  ExpectAggregations(providers, sentinel_, journal_, {{2, {0}}, {2, {1}}});
}

// ---------------------------------------------------------------------------
// Failures.

struct FailureCase {
  const char* name;
  // The flags after the emit list are typeFails and fails, in that order. T works in both cases,
  // so there is a good provider that must be dropped along with the failure.
  std::vector<std::pair<std::string, Behaviour>> types;
};
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// T succeeds first (bucket 0), then U fails (bucket 1).
const FailureCase kFailureCases[] = {
    {"TypeFactoryThrows", {{"T", Behaviour{{2}}}, {"U", Behaviour{{3}, false, true}}}},
    {"ProviderTypeThrows", {{"T", Behaviour{{2}}}, {"U", Behaviour{{3}, true, false}}}},
};

class FailureBeforeAggregation : public FactoryTest,
                                 public testing::TestWithParam<std::tuple<Operation, FailureCase>> {};

TEST_P(FailureBeforeAggregation, LeavesTheCallersListAsItWasAndReleasesEverything) {
  const auto& [operation, c] = GetParam();
  ApplicationEventFactory factory = MakeFactory(c.types);
  ProviderList providers = CallerList();
  const ObjectRefList objects = MakeRefs({{"T", "p1"}, {"U", "p2"}});
  // Taken once the factory, the list and the objects exist, so their blocks are part of the
  // baseline and only what the call leaves behind can change the count.
  const std::size_t hostBlocks = Live(Source::HostAllocator);
  const std::size_t controlBlocks = Live(Source::ControlBlocks);

  EXPECT_THROW(Invoke(factory, operation, objects, providers), Orvik::Error::Exception);

  // Both type factories ran, also when it is the event type that throws: that error cannot have
  // come before U was called.
  ASSERT_EQ(journal_.calls.size(), 2u);
  ASSERT_EQ(providers.size(), 1u);
  EXPECT_EQ(providers[0], sentinel_);
  EXPECT_EQ(FakeProvider::living, 1);  // the sentinel
  EXPECT_EQ(Live(Source::HostAllocator), hostBlocks);
  EXPECT_EQ(Live(Source::ControlBlocks), controlBlocks);
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureBeforeAggregation,
                         testing::Combine(testing::ValuesIn(FactoryOperations::kOperations), testing::ValuesIn(kFailureCases)),
                         [](const auto& info) { return CaseName(info); });


class AllocationFailure : public FactoryTest, public testing::TestWithParam<std::tuple<Operation, Source>> {};

// Fails each allocation of one source in turn. Whatever fails, the caller's
// list holds its own entry and then a prefix of the aggregations a
// successful call appends, and nothing outlives the list.
TEST_P(AllocationFailure, LeavesAPrefixOfTheAggregations) {
  const auto& [operation, source] = GetParam();
  if (source == Source::GlobalHeap) {
    // Checked for this source alone, because the other two do not depend on the global heap being
    // counted.
    ASSERT_TRUE(Standin::IsGlobalHeapCounted());
  }
  ApplicationEventFactory factory = MakeFactory({{"T", Behaviour{{5, 16, 9}}}});
  const ObjectRefList objects = MakeRefs({{"T", "p1"}});
  // Same emit list and result as ThirdTypeGrowsTheMap. Three aggregations leave room for failures
  // before the first, the second and the third, and the third type makes the map grow on the way.
  const std::vector<Aggregate> expected = {{16, {1}}, {9, {2}}, {5, {0}}};
  const std::size_t hostBlocks = Live(Source::HostAllocator);
  const std::size_t controlBlocks = Live(Source::ControlBlocks);

  // Numbers of aggregations found after failed calls, to prove that the failures really hit
  // different stages.
  std::set<std::size_t> prefixes;
  TestSupport::FailureCountdown countdown = TestSupport::FailureCountdown::OfAllocations(source);
  while (countdown.Next()) {
    SCOPED_TRACE(testing::Message() << "failure at " << countdown.Turn());
    // Each turn starts with a new journal, as the expected indices count from 0 and the pointers
    // of the previous turn no longer refer to living providers.
    journal_ = Journal{};
    {
      // Declared in an inner block so that the list and its providers are gone before the live
      // counts are compared.
      ProviderList providers = CallerList();
      const bool failed = countdown.Run([&] { Invoke(factory, operation, objects, providers); });
      // A failed call may leave a shorter list, but the turn without a failure must produce all
      // three aggregations.
      ExpectAggregations(providers, sentinel_, journal_, expected, failed);
      if (failed) prefixes.insert(providers.size() - 1);
    }
    EXPECT_EQ(FakeProvider::living, 1);
    EXPECT_EQ(Live(Source::HostAllocator), hostBlocks);
    EXPECT_EQ(Live(Source::ControlBlocks), controlBlocks);
  }
  // Failures hit before the first aggregation and between aggregations.
  EXPECT_EQ(prefixes, (std::set<std::size_t>{0, 1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Countdown, AllocationFailure,
                         testing::Combine(testing::ValuesIn(FactoryOperations::kOperations),
                                          testing::Values(Source::HostAllocator, Source::ControlBlocks,
                                                          Source::GlobalHeap)),
                         [](const auto& info) {
                           return FactoryOperations::ShortName(std::get<0>(info.param)) + "_" +
                                  SourceName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------
// The registry the real constructor builds.

TEST(ApplicationEventFactoryRegistry, HoldsTheThreeTypeFactoriesInVisitingOrder) {
  // Uses the default constructor, which fills the registry with the real type factories instead of
  // fakes.
  const ApplicationEventFactory factory;
  const ApplicationEventFactory::TypeRegistry& registry = factory.GetTypeRegistry();

  // Hashes: UidObject 25144777543787 (bucket 3 of 4), Occurrence
  // 631465327020521 and Occurrence2 17049563829554117 (both bucket 1, the
  // later first).
  std::vector<std::string> keys;
  // Kept as pointers because type_info cannot be copied; the objects themselves last until the
  // program ends.
  std::vector<const std::type_info*> types;
  for (const auto& entry : registry) {
    keys.push_back(entry.key);
    // Must hold before the pointer is dereferenced below.
    ASSERT_TRUE(entry.value);
    // The registry is the sole owner, so the type factories go when the factory goes.
    EXPECT_EQ(entry.value.use_count(), 1);
    // Through a reference to the polymorphic base, typeid yields the class of the actual object.
    const Interop::IInteropTypeEventFactory& typeFactory = *entry.value;
    types.push_back(&typeid(typeFactory));
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Occurrence2", "Occurrence", "UidObject"}));
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(*types[0], typeid(Interop::Occurrence2ObjEventFactory));
  EXPECT_EQ(*types[1], typeid(Interop::OccurrenceObjEventFactory));
  EXPECT_EQ(*types[2], typeid(Interop::UidObjEventFactory));
  // Starting from 2 buckets, the third name makes the registry grow to 4, and the visiting order
  // above depends on that size.
  EXPECT_EQ(registry.BucketCount(), 4u);
}

TEST(ApplicationEventFactoryRegistry, AsksTheServiceLocatorOnce) {
  // Compares a difference, since the counter may already include requests made by earlier tests.
  const std::size_t before = Standin::CountServicePoints();
  const ApplicationEventFactory factory;
  EXPECT_EQ(Standin::CountServicePoints() - before, 1u);
}

TEST(ApplicationEventFactoryRegistry, TypeFactoriesLiveInTheHostAllocatorUntilTheFactoryGoes) {
  const std::size_t hostBlocks = Live(Source::HostAllocator);
  const std::size_t controlBlocks = Live(Source::ControlBlocks);
  {
    const ApplicationEventFactory factory;
    // Three type factories, three entries, one bucket array.
    EXPECT_EQ(Live(Source::HostAllocator), hostBlocks + 7);
    // One control block for the shared pointer of each type factory; the map entries need none.
    EXPECT_EQ(Live(Source::ControlBlocks), controlBlocks + 3);
  }
  EXPECT_EQ(Live(Source::HostAllocator), hostBlocks);
  EXPECT_EQ(Live(Source::ControlBlocks), controlBlocks);
}

TEST(ApplicationEventFactoryRegistry, OccurrencesAloneReportNoKindAEvents) {
  ApplicationEventFactory factory;
  ProviderList providers;
  // Drops calls recorded earlier, so that the check at the end sees those of this test alone.
  Standin::TakeHostCalls();

  factory.CreateKindAEvents(MakeRefs({{"Occurrence", "{}"}, {"Occurrence2", "{}"}}), providers);

  // Both names are registered, so the type factories are found, but they append nothing, and no
  // empty aggregation may appear either.
  EXPECT_TRUE(providers.empty());
  EXPECT_THAT(Standin::TakeHostCalls(), testing::IsEmpty());
}

struct ConstructionFailure {
  const char* name;
  // A function that makes the countdown, so each test starts its own when it runs and not while
  // the static table is being built.
  TestSupport::FailureCountdown (*countdown)();
  // The exact number of failing turns. For the host allocator it is 3 * 2 + 1 = 7; another
  // allocation in the constructor changes it, and the table has to follow.
  std::size_t failurePoints;
  bool fromSharedPtrStep;  // the error carries the control-block step's location
};
void PrintTo(const ConstructionFailure& c, std::ostream* os) { *os << c.name; }

const ConstructionFailure kConstructionFailures[] = {
    // Per type factory: its storage and its entry (the first with the first
    // bucket array); plus the grown bucket array.
    {"HostAllocator", [] { return TestSupport::FailureCountdown::OfAllocations(Source::HostAllocator); }, 7, false},
    {"ControlBlocks", [] { return TestSupport::FailureCountdown::OfAllocations(Source::ControlBlocks); }, 3, true},
    {"ServiceLocator", [] { return TestSupport::FailureCountdown::OfServicePoints(); }, 1, false},
};

class ApplicationEventFactoryConstruction : public testing::TestWithParam<ConstructionFailure> {};

// Lets construction fail at the first point, then the second, and so on until it succeeds, and
// compares the live blocks after each attempt.
TEST_P(ApplicationEventFactoryConstruction, FailureReleasesEverythingBuiltSoFar) {
  const ConstructionFailure& c = GetParam();
  const std::size_t hostBlocks = Live(Source::HostAllocator);
  const std::size_t controlBlocks = Live(Source::ControlBlocks);

  TestSupport::FailureCountdown countdown = c.countdown();
  while (countdown.Next()) {
    SCOPED_TRACE(testing::Message() << "failure at " << countdown.Turn());
    const auto checkError = [&](const std::exception& error) {
      if (!c.fromSharedPtrStep) return;
      const auto* host = dynamic_cast<const Orvik::Error::Exception*>(&error);
      // The assertions in this lambda leave just the lambda; the loop goes on to check the live
      // counts for the same turn.
      ASSERT_NE(host, nullptr) << typeid(error).name();
      ASSERT_FALSE(host->GetLocations().empty());
      EXPECT_EQ(host->GetLocations().back().file, "Memory_SharedCount_Inline");
      EXPECT_EQ(host->GetLocations().back().line, 36);
    };
    // Run returns false once construction gets through without a failure, which ends the loop.
    // That factory is destroyed at the end of the lambda.
    if (!countdown.Run([] { const ApplicationEventFactory factory; }, checkError)) break;
    EXPECT_EQ(Live(Source::HostAllocator), hostBlocks);
    EXPECT_EQ(Live(Source::ControlBlocks), controlBlocks);
  }
  EXPECT_EQ(countdown.Failures(), c.failurePoints);
  // Repeats the check for the successful construction, which left the loop before reaching the
  // comparisons inside it.
  EXPECT_EQ(Live(Source::HostAllocator), hostBlocks);
  EXPECT_EQ(Live(Source::ControlBlocks), controlBlocks);
}

INSTANTIATE_TEST_SUITE_P(Countdown, ApplicationEventFactoryConstruction, testing::ValuesIn(kConstructionFailures),
                         [](const testing::TestParamInfo<ConstructionFailure>& info) { return info.param.name; });

}  // namespace
