// Eight threads call the loaded plug-in at once, each with provider lists
// of its own; each must get what the same calls give on one thread alone.

#include <dlfcn.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <random>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

#include "IApplicationEventFactory.h"
#include "Orvik/System/Assertion.h"
#include "Orvik/System/Registrants.h"
#include "Standin/Services.h"
#include "Support.h"

namespace Robustness {
namespace {

struct PlannedCall {
  Operation operation;
  ObjectRefList first;
  ObjectRefList second;
  std::uint32_t code;
};

// References a call picks from: each type with payloads that parse and do
// not parse, and a type without a type factory.
std::vector<ObjectRef> ReferencePool() {
  const std::string uid = ObjectRef::UID_TYPE();
  const std::string occurrence = ObjectRef::OCCURRENCE_TYPE();
  const std::string occurrence2 = ObjectRef::OCCURRENCE2_TYPE();
  return {
      MakeRef(uid, UidPayload("U1")),
      MakeRef(uid, UidPayload("U2", "KTALTREP")),
      MakeRef(uid, "{\"uid\":"),
      MakeRef(occurrence, OccurrencePayload("P1", "E1", {"o1", "o2"})),
      MakeRef(occurrence, OccurrencePayload("P2", "E2", {})),
      MakeRef(occurrence, "[]"),
      MakeRef(occurrence2, Occurrence2Payload("P1", "C1", "E3", {"o3"})),
      MakeRef(occurrence2, Occurrence2Payload("", "", "E4", {"o4"})),
      MakeRef(occurrence2, "{\"namedRefs\":1}"),
      MakeRef("Elsewhere", UidPayload("X")),
  };
}

std::vector<PlannedCall> PlanCalls(unsigned seed) {
  const std::vector<ObjectRef> pool = ReferencePool();
  std::mt19937 random(seed);
  auto pick = [&] {
    ObjectRefList refs;
    for (unsigned n = random() % 6; n > 0; --n) refs.push_back(pool[random() % pool.size()]);
    return refs;
  };
  std::vector<PlannedCall> calls;
  for (int i = 0; i < 40; ++i) {
    PlannedCall call;
    call.operation = static_cast<Operation>(random() % 4);
    call.first = pick();
    if (call.operation == Operation::Selection) call.second = pick();
    call.code = static_cast<std::uint32_t>(random());
    calls.push_back(std::move(call));
  }
  return calls;
}

// One line per returned provider and per host call or report, per call.
std::vector<std::string> RunCalls(IApplicationEventFactory& factory, const std::vector<PlannedCall>& calls) {
  std::vector<std::string> results;
  for (const PlannedCall& call : calls) {
    ProviderList providers;
    Call(factory, call.operation, call.first, call.second, call.code, providers);
    std::string text = OperationName(call.operation);
    for (const std::string& line : Describe(providers)) text += "\n  returned " + line;
    for (const std::string& line : TakeRecordings()) text += "\n  host saw " + line;
    results.push_back(std::move(text));
  }
  return results;
}

TEST(ConcurrentCalls, EachThreadGetsWhatItsCallsGiveAlone) {
  MACH__checking_level = 1;
  Standin::SetResolution({{"P1", "id-1"}, {"P2", "id-2"}});
  void* handle = dlopen(VORNELINK_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << dlerror();
  auto* factory = static_cast<IApplicationEventFactory*>(
      Orvik::System::LibraryCallbackRegistrant::Lookup(typeid(IApplicationEventFactory).name()));
  ASSERT_NE(factory, nullptr);
  KeepOnPurpose(factory);

  constexpr int kThreads = 8;
  constexpr int kRounds = 3;
  std::vector<std::vector<PlannedCall>> plans;
  std::vector<std::vector<std::string>> alone;
  for (int t = 0; t < kThreads; ++t) {
    plans.push_back(PlanCalls(1000 + t));
    alone.push_back(RunCalls(*factory, plans[t]));
  }
  std::size_t returned = 0;
  for (const auto& results : alone) {
    for (const std::string& text : results) returned += text.find("returned aggregation") != std::string::npos;
  }
  ASSERT_GT(returned, 0u) << "the calls return nothing, so there is nothing to compare";

  std::vector<std::vector<std::vector<std::string>>> together(kThreads);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int round = 0; round < kRounds; ++round) together[t].push_back(RunCalls(*factory, plans[t]));
    });
  }
  for (std::thread& thread : threads) thread.join();

  for (int t = 0; t < kThreads; ++t) {
    for (int round = 0; round < kRounds; ++round) {
      EXPECT_EQ(together[t][round], alone[t]) << "thread " << t << ", round " << round;
    }
  }
  MACH__checking_level = 0;
  // The plug-in stays loaded: ThreadSanitizer runs a module's exit step at
  // process exit even when the module was unloaded before.
}

}  // namespace
}  // namespace Robustness
