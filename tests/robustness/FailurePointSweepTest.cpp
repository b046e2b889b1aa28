// Fails every failure point of each factory operation in turn: each
// allocation of each memory source and each host-service point. After every
// run the caller must see the expected exception, its provider list as it
// was (or, when the aggregation step failed, followed by a prefix of the
// aggregations), no block of any source left live and every use count back.

#include <gtest/gtest.h>

#include <cstddef>
#include <iostream>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

#include "ApplicationEventFactory.h"
#include "Orvik/DataManagement/Services/Services.h"
#include "Orvik/Error/Exception.h"
#include "Orvik/System/Assertion.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"
#include "PDM_Tovix_Interop_UidObjEventFactory.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"
#include "Support.h"

namespace Robustness {
namespace {

using Orvik::Memory::SharedPtr;
using Orvik::PDM::Tovix::Interop::ApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::IInteropTypeEventFactory;
using Orvik::Tovix::IApplicationEventProvider;
using Orvik::Tovix::IApplicationEventTypes;

// A provider the caller already held before the call.
class HeldProvider : public IApplicationEventProvider {
 public:
  IApplicationEventTypes::Type GetEventType() const override { return static_cast<IApplicationEventTypes::Type>(99); }
  bool IsVersionAvailable(int) const override { return false; }
  int GetNewestVersionAvailable() const override { return 0; }
  SharedPtr<Orvik::Tovix::IApplicationEvent> GetEvent(int) override { return {}; }
};

// What reached the caller.
struct Outcome {
  enum Kind { Returned, BadAlloc, Severe, HostError, OtherStandard, Unknown } kind = Returned;
  std::string what;
  std::vector<std::pair<std::string, int>> locations;
};

const char* KindName(Outcome::Kind kind) {
  switch (kind) {
    case Outcome::Returned:
      return "no exception";
    case Outcome::BadAlloc:
      return "std::bad_alloc";
    case Outcome::Severe:
      return "Orvik::Error::Severe";
    case Outcome::HostError:
      return "Orvik::Error::Exception";
    case Outcome::OtherStandard:
      return "another standard exception";
    case Outcome::Unknown:
      return "an exception of unknown type";
  }
  return "?";
}

template <class Function>
Outcome Catch(Function&& function) {
  Outcome outcome;
  try {
    function();
  } catch (const Orvik::Error::Exception& error) {
    outcome.kind = dynamic_cast<const Orvik::Error::Severe*>(&error) ? Outcome::Severe
                   : typeid(error) == typeid(Orvik::Error::Exception) ? Outcome::HostError
                                                                       : Outcome::OtherStandard;
    outcome.what = error.what();
    for (const auto& location : error.GetLocations()) outcome.locations.emplace_back(location.file, location.line);
  } catch (const std::bad_alloc& error) {
    outcome.kind = Outcome::BadAlloc;
    outcome.what = error.what();
  } catch (const std::exception& error) {
    outcome.kind = Outcome::OtherStandard;
    outcome.what = error.what();
  } catch (...) {
    outcome.kind = Outcome::Unknown;
  }
  return outcome;
}

// What a failure at a point of this kind must reach the caller as.
std::string CheckOutcome(Point point, const Outcome& outcome) {
  const std::vector<std::pair<std::string, int>> sharedCountStep = {{"Memory_SharedCount_Inline", 36}};
  switch (point) {
    case Point::HostAllocator:
    case Point::GlobalHeap:
      if (outcome.kind == Outcome::BadAlloc) return "";
      break;
    case Point::ControlBlocks:
      // The control-block step converts the standard exception into the
      // host's and names itself as the location.
      if (outcome.kind == Outcome::Severe && outcome.locations == sharedCountStep) return "";
      break;
    case Point::Service:
      // The stand-in throws the host's error itself; nothing on the way may
      // change it.
      if (outcome.kind == Outcome::HostError && outcome.locations.empty()) return "";
      break;
  }
  std::string text = std::string("caller got ") + KindName(outcome.kind);
  if (!outcome.what.empty()) text += " (" + outcome.what + ")";
  for (const auto& [file, line] : outcome.locations) text += " at " + file + ":" + std::to_string(line);
  return text;
}

// The input touches all three type factories, with payloads that parse and
// payloads that do not (reported: the checking level is raised), an
// excluded object type for selections and a reference of an unknown type.
ObjectRefList FirstReferences() {
  const std::string uid = ObjectRef::UID_TYPE();
  const std::string occurrence = ObjectRef::OCCURRENCE_TYPE();
  const std::string occurrence2 = ObjectRef::OCCURRENCE2_TYPE();
  return {
      MakeRef(uid, UidPayload("U1")),
      MakeRef(occurrence, OccurrencePayload("P1", "E1", {"o1", "o2"})),
      MakeRef(occurrence2, Occurrence2Payload("P1", "C1", "E3", {"o4"})),
      MakeRef("Unknown", UidPayload("X1")),
      MakeRef(uid, "not json"),
      MakeRef(occurrence, "{"),
      MakeRef(occurrence2, "[1]"),
      MakeRef(uid, UidPayload("U2", "KTMASTER")),
      MakeRef(occurrence, OccurrencePayload("P2", "E2", {"o3"})),
      MakeRef(occurrence2, Occurrence2Payload("", "C2", "E4", {})),
      MakeRef(uid, UidPayload("U1")),
  };
}

ObjectRefList SecondReferences() {
  return {
      MakeRef(ObjectRef::OCCURRENCE2_TYPE(), Occurrence2Payload("P2", "C3", "E5", {"o5", "o6"})),
      MakeRef(ObjectRef::UID_TYPE(), UidPayload("U3")),
      MakeRef(ObjectRef::OCCURRENCE_TYPE(), OccurrencePayload("P1", "E6", {})),
      MakeRef(ObjectRef::UID_TYPE(), "{\"uid\":1}"),
  };
}

// Product UID i of the crowded input: five two-byte blocks, "A\\" or "BA"
// (65 x 27 + 92 = 66 x 27 + 65), so that all share the map's hash.
std::string CollidingProduct(int i) {
  std::string uid = "C";
  for (int block = 0; block < 5; ++block) uid += (i >> block & 1) != 0 ? "BA" : "A\\";
  return uid;
}

// The same input, then names that all share the type-name hash (enough for
// the grouping's side index to be built and to grow) and occurrences of
// 20 products whose UIDs share the hash too (enough for the memory of
// UIDs and the index of the resolved ones to be built and to grow), so
// that the allocations made only for such inputs are failed too.
ObjectRefList Crowded(ObjectRefList refs) {
  const std::string occurrence2 = ObjectRef::OCCURRENCE2_TYPE();
  for (int i = 0; i < 40; ++i) {
    refs.push_back(MakeRef(std::string("T\0", 2) + std::to_string(i), UidPayload("X" + std::to_string(i))));
    if (i < 20) refs.push_back(MakeRef(occurrence2, Occurrence2Payload(CollidingProduct(i), "", "E", {"o"})));
  }
  return refs;
}

struct SweepCase {
  Operation operation;
  // Fewest points of each kind (in the order of kPoints) this input can
  // have: the allocations and service calls the library itself must make
  // for it, so a counter that misses the library's calls fails here.
  std::size_t minimum[4];
  bool crowded = false;
};

// Why these minima: kind A reaches only the UID factory (a UID list of 3
// strings, one service call, the locator lookup at load excluded) and one
// aggregation. Kinds B and C add one object with context per parsed
// occurrence (4 objects, 4 control blocks) and two service lookups and
// calls. A selection adds the resolution, one event, its provider and data
// items per product group.
const SweepCase kCases[] = {
    {Operation::KindA, {4, 1, 4, 1}},
    {Operation::KindB, {12, 7, 10, 5}},
    {Operation::KindC, {12, 7, 10, 5}},
    {Operation::Selection, {16, 7, 12, 5}},
    {Operation::KindC, {12, 7, 10, 5}, true},
    {Operation::Selection, {16, 7, 12, 5}, true},
};

class FailurePointSweep : public ::testing::TestWithParam<SweepCase> {
 protected:
  static void SetUpTestSuite() {
    MACH__checking_level = 1;
    // The crowded input's products but two resolve, six of them to each
    // identifier; those two share the default identifier.
    std::map<std::string, std::string> resolution = {{"P1", "id-1"}, {"P2", "id-2"}};
    for (int i = 2; i < 20; ++i) resolution.emplace(CollidingProduct(i), "id-c" + std::to_string(i % 3));
    Standin::SetResolution(resolution);
    auto* service = Orvik::DataManagement::Services::ServiceFactory::GetTovixEventService();
    typeFactories_ = new std::vector<SharedPtr<IInteropTypeEventFactory>>{
        SharedPtr<IInteropTypeEventFactory>(new Orvik::PDM::Tovix::Interop::UidObjEventFactory(service)),
        SharedPtr<IInteropTypeEventFactory>(new Orvik::PDM::Tovix::Interop::OccurrenceObjEventFactory(service)),
        SharedPtr<IInteropTypeEventFactory>(new Orvik::PDM::Tovix::Interop::Occurrence2ObjEventFactory(service))};
    ApplicationEventFactory::TypeRegistry registry;
    registry.Emplace(ObjectRef::UID_TYPE(), (*typeFactories_)[0]);
    registry.Emplace(ObjectRef::OCCURRENCE_TYPE(), (*typeFactories_)[1]);
    registry.Emplace(ObjectRef::OCCURRENCE2_TYPE(), (*typeFactories_)[2]);
    factory_ = new ApplicationEventFactory(std::move(registry));
    held_ = new SharedPtr<IApplicationEventProvider>(new HeldProvider);
    first_ = new ObjectRefList(FirstReferences());
    second_ = new ObjectRefList(SecondReferences());
    crowdedFirst_ = new ObjectRefList(Crowded(FirstReferences()));
    crowdedSecond_ = new ObjectRefList(Crowded(SecondReferences()));
  }

  static void TearDownTestSuite() {
    MACH__checking_level = 0;
    delete crowdedSecond_;
    delete crowdedFirst_;
    delete second_;
    delete first_;
    delete held_;
    delete factory_;
    delete typeFactories_;
  }

  void SetUp() override {
    ASSERT_TRUE(Standin::IsGlobalHeapCounted()) << "the counting heap is not linked in";
    // Warm the stand-in's per-thread buffers (JSON reader, recordings) so
    // that they do not grow inside a counted run.
    for (int i = 0; i < 2; ++i) {
      ProviderList providers;
      Run(providers);
      Settle();
    }
  }

  void Run(ProviderList& providers) {
    const bool crowded = GetParam().crowded;
    Call(*factory_, GetParam().operation, crowded ? *crowdedFirst_ : *first_, crowded ? *crowdedSecond_ : *second_,
         0xFFFFFFFFu, providers);
  }

  // The caller's list as a failed call may leave it: the held provider, then
  // a prefix of what a successful call appends, nothing bare.
  static std::string CheckList(const ProviderList& providers, const std::vector<std::string>& expected) {
    if (providers.empty() || providers[0] != *held_) return "the caller's earlier provider is gone";
    const std::vector<std::string> appended = Describe(providers, 1);
    if (appended.size() > expected.size()) return "more providers appended than a successful call appends";
    for (std::size_t i = 0; i < appended.size(); ++i) {
      if (appended[i] != expected[i]) return "appended provider " + std::to_string(i) + " is " + appended[i];
    }
    return "";
  }

  // Counts the points of one kind in a successful run and returns the
  // providers such a run appends.
  std::size_t CountPoints(Point point, std::vector<std::string>& appended) {
    ProviderList providers{*held_};
    Settle();
    const Census before = TakeCensus();
    Run(providers);
    const Census after = TakeCensus();
    appended = Describe(providers, 1);
    Settle();
    return PointsBetween(before, after, point);
  }

  // Fails the k-th point of its kind; an empty text when every check holds.
  std::string FailPoint(Point point, std::size_t k, const std::vector<std::string>& expected) {
    Settle();
    const Census base = TakeCensus();
    std::string failure;
    {
      ProviderList providers{*held_};
      const long heldUses = held_->use_count();
      Arm(point, k);
      const Outcome outcome = Catch([&] { Run(providers); });
      DisarmAll();
      failure = CheckOutcome(point, outcome);
      if (failure.empty()) failure = CheckList(providers, expected);
      if (failure.empty() && held_->use_count() != heldUses) failure = "use count of the caller's provider changed";
      for (const auto& typeFactory : *typeFactories_) {
        // Ours and the registry's.
        if (failure.empty() && typeFactory.use_count() != 2) failure = "use count of a type factory changed";
      }
    }
    Settle();
    if (!failure.empty()) return failure;
    const Census after = TakeCensus();
    for (std::size_t source = 0; source < kSources.size(); ++source) {
      if (after.Live(source) != base.Live(source)) {
        return std::to_string(after.Live(source) - base.Live(source)) + " block(s) of the " +
               SourceName(kSources[source]) + " left live";
      }
    }
    return "";
  }

  static ApplicationEventFactory* factory_;
  static std::vector<SharedPtr<IInteropTypeEventFactory>>* typeFactories_;
  static SharedPtr<IApplicationEventProvider>* held_;
  static ObjectRefList* first_;
  static ObjectRefList* second_;
  static ObjectRefList* crowdedFirst_;
  static ObjectRefList* crowdedSecond_;
};

ApplicationEventFactory* FailurePointSweep::factory_ = nullptr;
std::vector<SharedPtr<IInteropTypeEventFactory>>* FailurePointSweep::typeFactories_ = nullptr;
SharedPtr<IApplicationEventProvider>* FailurePointSweep::held_ = nullptr;
ObjectRefList* FailurePointSweep::first_ = nullptr;
ObjectRefList* FailurePointSweep::second_ = nullptr;
ObjectRefList* FailurePointSweep::crowdedFirst_ = nullptr;
ObjectRefList* FailurePointSweep::crowdedSecond_ = nullptr;

TEST_P(FailurePointSweep, EveryFailurePointReachesTheCallerAndLeavesNothingBehind) {
  const SweepCase& sweep = GetParam();
  std::size_t tried = 0;
  std::string figures;
  for (Point point : kPoints) {
    std::vector<std::string> expected;
    const std::size_t count = CountPoints(point, expected);
    std::vector<std::string> again;
    ASSERT_EQ(CountPoints(point, again), count) << PointName(point) << " points differ between two runs";
    ASSERT_EQ(again, expected);
    EXPECT_GE(count, sweep.minimum[static_cast<std::size_t>(point)])
        << "fewer " << PointName(point) << " points than this input must have: the counter misses calls";

    std::size_t failed = 0;
    for (std::size_t k = 1; k <= count; ++k) {
      const std::string failure = FailPoint(point, k, expected);
      if (!failure.empty() && ++failed <= 5) {
        ADD_FAILURE() << OperationName(sweep.operation) << (sweep.crowded ? " (crowded)" : "") << ", " << PointName(point) << " point " << k << " of "
                      << count << ": " << failure;
      }
    }
    EXPECT_EQ(failed, 0u) << PointName(point) << " points failing the checks";
    tried += count;
    figures += " " + std::to_string(count) + " " + PointName(point) + ",";
  }
  figures.pop_back();
  std::cout << OperationName(sweep.operation) << (sweep.crowded ? " (crowded)" : "") << ": " << tried << " failure points tried (" << figures.substr(1)
            << ")\n";
}

INSTANTIATE_TEST_SUITE_P(AllOperations, FailurePointSweep, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SweepCase>& info) {
                           return std::string(OperationName(info.param.operation)) +
                                  (info.param.crowded ? "Crowded" : "");
                         });

}  // namespace
}  // namespace Robustness
