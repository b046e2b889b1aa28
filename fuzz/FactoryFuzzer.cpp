// Runs the input through all four operations of the factory. The input is
// split into lines, one reference each: the first byte picks the type (u a
// UID object, o an occurrence, p an occurrence of the newer generation,
// anything else a type without a type factory), upper case puts the
// reference into the second list of a selection change, and the rest of the
// line is the payload.
//
// Every provider returned must be an aggregation holding providers of its
// own event type, each event type must appear once, the caller's earlier
// provider must stay first, and a call must leave no host block live.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "ApplicationEventFactory.h"
#include "FuzzCheck.h"
#include "Orvik/System/Assertion.h"
#include "Standin/Diagnostics.h"
#include "Standin/Memory.h"
#include "Standin/Services.h"

namespace {

using Orvik::Memory::SharedPtr;
using Orvik::PDM::Tovix::Interop::ApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::ObjectRefList;
using Orvik::PDM::Tovix::Interop::ProviderList;
using Orvik::Tovix::IApplicationEventProvider;
using Orvik::Tovix::IApplicationEventTypes;
using ObjectRef = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;

class HeldProvider : public IApplicationEventProvider {
 public:
  IApplicationEventTypes::Type GetEventType() const override { return static_cast<IApplicationEventTypes::Type>(99); }
  bool IsVersionAvailable(int) const override { return false; }
  int GetNewestVersionAvailable() const override { return 0; }
  SharedPtr<Orvik::Tovix::IApplicationEvent> GetEvent(int) override { return {}; }
};

ApplicationEventFactory& Factory() {
  // Built once, as at load, and kept like the loaded library keeps it.
  static ApplicationEventFactory* factory = [] {
    Standin::SetResolution({{"P1", "id-1"}, {"P2", "id-2"}, {"U1", "id-1"}});
    return new ApplicationEventFactory;
  }();
  return *factory;
}

std::string TypeOf(char selector) {
  switch (std::tolower(static_cast<unsigned char>(selector))) {
    case 'u':
      return ObjectRef::UID_TYPE();
    case 'o':
      return ObjectRef::OCCURRENCE_TYPE();
    case 'p':
      return ObjectRef::OCCURRENCE2_TYPE();
    default:
      return std::string(1, selector);
  }
}

void CheckReturned(const ProviderList& providers, const SharedPtr<IApplicationEventProvider>& held) {
  FUZZ_CHECK(!providers.empty() && providers[0] == held);
  std::set<std::uint32_t> types;
  for (std::size_t i = 1; i < providers.size(); ++i) {
    const auto* aggregation = dynamic_cast<const Orvik::Tovix::EventProviderAggregation*>(providers[i].get());
    FUZZ_CHECK(aggregation != nullptr);
    FUZZ_CHECK(!aggregation->GetProviders().empty());
    for (const auto& inner : aggregation->GetProviders()) {
      FUZZ_CHECK(inner && inner->GetEventType() == aggregation->GetEventType());
    }
    FUZZ_CHECK(types.insert(aggregation->GetEventType()).second);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ApplicationEventFactory& factory = Factory();
  const std::string input(reinterpret_cast<const char*>(data), size);
  ObjectRefList first;
  ObjectRefList second;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    if (end > start) {
      ObjectRef ref;
      ref.type = TypeOf(input[start]);
      ref.payload = input.substr(start + 1, end - start - 1);
      (std::isupper(static_cast<unsigned char>(input[start])) ? second : first).push_back(ref);
    }
    start = end + 1;
  }

  MACH__checking_level = 1;
  const SharedPtr<IApplicationEventProvider> held(new HeldProvider);
  for (int operation = 0; operation < 4; ++operation) {
    const std::size_t hostLive = Standin::GetAllocationStats(Standin::Source::HostAllocator).live;
    const std::size_t blocksLive = Standin::GetAllocationStats(Standin::Source::ControlBlocks).live;
    {
      ProviderList providers{held};
      switch (operation) {
        case 0:
          factory.CreateKindAEvents(first, providers);
          break;
        case 1:
          factory.CreateKindBEvents(first, static_cast<std::uint32_t>(size), providers);
          break;
        case 2:
          factory.CreateKindCEvents(first, providers);
          break;
        default:
          factory.CreateSelectionEvents(first, second, providers);
          break;
      }
      CheckReturned(providers, held);
    }
    Standin::TakeHostCalls();
    Standin::TakeAssertionReports();
    FUZZ_CHECK(Standin::GetAllocationStats(Standin::Source::HostAllocator).live == hostLive);
    FUZZ_CHECK(Standin::GetAllocationStats(Standin::Source::ControlBlocks).live == blocksLive);
  }
  return 0;
}
