#pragma once

// The data-management services the host offers, and the locator that hands
// them out. Services are owned by the host; callers keep plain pointers and
// never release them.

#include <cstdint>

#include "Orvik/DataManagement/DatabaseIdentifier.h"
#include "Orvik/DataManagement/Tovix/ObjectWithContext.h"
#include "Orvik/Memory/ChainedHashMap.h"
#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Memory/SharedPtr.h"
#include "Orvik/Platform.h"
#include "Orvik/Tovix/ApplicationEvent.h"

namespace Orvik::DataManagement {

using UidIdentifierMap = Memory::ChainedHashMap<Memory::SMString, DatabaseIdentifier, Memory::TextHasher>;

namespace Services {

namespace Tovix {

// Builds the bus events for reported objects. Each Create operation appends
// the providers of the events it creates (never an empty pointer) after what
// providers already holds; lists are read only.
class ORVIK_HOST_API IEventService {
 public:
  using UidList = Memory::SMStringList;
  using ProviderList = ::Orvik::Tovix::ProviderList;
  using ObjectWithContextList = DataManagement::Tovix::ObjectWithContextList;

  virtual ~IEventService();

  // Posts an event built elsewhere to the bus.
  virtual void PostEvent(const Memory::SharedPtr<::Orvik::Tovix::IApplicationEvent>& event) = 0;
  // True while the bus holds events back.
  virtual bool IsSuspended() const = 0;

  virtual void CreateUidKindAEvents(const UidList& uids, ProviderList& providers) = 0;
  virtual void CreateContextKindBEvents(const ObjectWithContextList& objects, std::uint32_t code,
                                        ProviderList& providers) = 0;
  virtual void CreateUidKindBEvents(const UidList& uids, std::uint32_t code, ProviderList& providers) = 0;
  virtual void CreateContextKindCEvents(const ObjectWithContextList& objects, ProviderList& providers) = 0;
  virtual void CreateUidKindCEvents(const UidList& uids, ProviderList& providers) = 0;
  virtual void CreateUidSelectionEvents(const UidList& first, const UidList& second, ProviderList& providers) = 0;
};

}  // namespace Tovix

// Talks to the web application on the host's behalf.
class ORVIK_HOST_API IWebAppService {
 public:
  // Enters uid -> identifier into identifiers for each UID it resolves;
  // what it could not do goes to error. True when all were resolved.
  virtual bool ResolveObjects(const Memory::SMStringList& uids, UidIdentifierMap& identifiers,
                              OperationError& error) = 0;
  virtual ~IWebAppService();
};

class ORVIK_HOST_API ServiceFactory {
 public:
  static Tovix::IEventService* GetTovixEventService();
  static IWebAppService* GetWebAppService();
};

}  // namespace Services
}  // namespace Orvik::DataManagement
