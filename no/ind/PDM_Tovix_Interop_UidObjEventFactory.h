#pragma once

#include "IInteropTypeEventFactory.h"
#include "Orvik/DataManagement/Services/Services.h"

namespace Orvik::PDM::Tovix::Interop {

// Type factory of UID object references: hands the UIDs of its payloads to
// the event service it was given.
class UidObjEventFactory : public BaseInteropTypeEventFactory {
 public:
  explicit UidObjEventFactory(DataManagement::Services::Tovix::IEventService* eventService) noexcept;
  ~UidObjEventFactory() override;

 private:
  DataManagement::Services::Tovix::IEventService* eventService_;
};

}  // namespace Orvik::PDM::Tovix::Interop
