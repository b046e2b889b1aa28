#include "PDM_Tovix_Interop_UidObjEventFactory.h"

namespace Orvik::PDM::Tovix::Interop {

UidObjEventFactory::UidObjEventFactory(DataManagement::Services::Tovix::IEventService* eventService) noexcept
    : eventService_(eventService) {}

UidObjEventFactory::~UidObjEventFactory() { eventService_ = nullptr; }

}  // namespace Orvik::PDM::Tovix::Interop
