#pragma once

// What the host calls: the four reports of the web client. The host finds
// the object under typeid(IApplicationEventFactory).name().
//
// A host must release every object the plug-in returned (providers,
// aggregations, the events they hold) before it unloads the plug-in: the
// code that destroys them goes with the plug-in, so releasing a provider
// after dlclose crashes.

#include <cstdint>
#include <vector>

#include "BrowserInterop/InteropObjRef.h"
#include "Orvik/Tovix/ApplicationEvent.h"

namespace Orvik::PDM::Tovix::Interop {

using ObjectRefList = std::vector<Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef>;
using ProviderList = Orvik::Tovix::ProviderList;

// Each operation reads its reference lists and appends to providers one
// aggregated provider per event type produced; what providers held before
// stays in front. On an exception providers is as it was, except that a
// failure while aggregating leaves a prefix of the aggregations appended.
class IApplicationEventFactory {
 public:
  virtual ~IApplicationEventFactory() = default;
  virtual void CreateKindAEvents(const ObjectRefList& objects, ProviderList& providers) = 0;
  virtual void CreateKindBEvents(const ObjectRefList& objects, std::uint32_t code, ProviderList& providers) = 0;
  virtual void CreateKindCEvents(const ObjectRefList& objects, ProviderList& providers) = 0;
  virtual void CreateSelectionEvents(const ObjectRefList& first, const ObjectRefList& second,
                                     ProviderList& providers) = 0;
};

}  // namespace Orvik::PDM::Tovix::Interop
