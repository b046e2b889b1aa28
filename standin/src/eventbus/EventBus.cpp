/*
 * Providers that hand out an application event by version number. The basic one wraps a single
 * event and offers exactly that event's version; the aggregation puts several providers behind one
 * interface and asks them in list order. Both answer an unavailable version with an empty pointer.
 */
#include "Orvik/Tovix/ApplicationEvent.h"

#include <algorithm>

#include "Orvik/Error/Exception.h"

namespace Orvik::Tovix {
namespace {

// Returns its argument so the check can sit inside a constructor's initializer list, ahead of the
// first dereference.
const Memory::SharedPtr<IApplicationEvent>& RequireEvent(const Memory::SharedPtr<IApplicationEvent>& event) {
  if (!event) throw Error::Exception("BasicApplicationEventProvider: no event");
  return event;
}

}  // namespace

IApplicationEventContext::~IApplicationEventContext() = default;

IApplicationEvent::IHandler::~IHandler() = default;
IApplicationEvent::IApplicationEvent() = default;
IApplicationEvent::~IApplicationEvent() = default;

IApplicationEventProvider::~IApplicationEventProvider() = default;

BaseApplicationEventProvider::BaseApplicationEventProvider(IApplicationEventTypes::Type type, int version)
    : type_(type), version_(version) {}
BaseApplicationEventProvider::~BaseApplicationEventProvider() = default;

IApplicationEventTypes::Type BaseApplicationEventProvider::GetEventType() const { return type_; }
// Exact match: a provider of version 1 refuses both 0 and 2.
bool BaseApplicationEventProvider::IsVersionAvailable(int version) const { return version == version_; }
int BaseApplicationEventProvider::GetNewestVersionAvailable() const { return version_; }

BasicApplicationEventProvider::BasicApplicationEventProvider(const Memory::SharedPtr<IApplicationEvent>& event)
    : BaseApplicationEventProvider(RequireEvent(event)->GetType(), RequireEvent(event)->GetVersion()), event_(event) {}
BasicApplicationEventProvider::~BasicApplicationEventProvider() = default;

Memory::SharedPtr<IApplicationEvent> BasicApplicationEventProvider::GetEvent(int version) {
  if (!IsVersionAvailable(version)) return {};
  return event_;
}

// The given type is reported as it stands, without asking the providers. Their pointers must not
// be null, as the methods below dereference them unchecked.
EventProviderAggregation::EventProviderAggregation(IApplicationEventTypes::Type type, const ProviderList& providers)
    : type_(type), providers_(providers) {}
EventProviderAggregation::~EventProviderAggregation() = default;

IApplicationEventTypes::Type EventProviderAggregation::GetEventType() const { return type_; }

bool EventProviderAggregation::IsVersionAvailable(int version) const {
  return std::any_of(providers_.begin(), providers_.end(),
                     [version](const auto& provider) { return provider->IsVersionAvailable(version); });
}

int EventProviderAggregation::GetNewestVersionAvailable() const {
  // An empty aggregation reports 0; versions 1, 3 and 1 give 3, which does not mean that 2 is
  // available.
  int newest = 0;
  for (const auto& provider : providers_) newest = std::max(newest, provider->GetNewestVersionAvailable());
  return newest;
}

Memory::SharedPtr<IApplicationEvent> EventProviderAggregation::GetEvent(int version) {
  for (const auto& provider : providers_) {
    if (!provider->IsVersionAvailable(version)) continue;
    // A provider that claims the version but returns no event is passed over, and the next one
    // gets its turn.
    if (Memory::SharedPtr<IApplicationEvent> event = provider->GetEvent(version)) return event;
  }
  return {};
}

}  // namespace Orvik::Tovix
