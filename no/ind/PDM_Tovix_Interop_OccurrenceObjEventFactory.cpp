#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"

namespace Orvik::PDM::Tovix::Interop {

OccurrenceObjEventFactory::OccurrenceObjEventFactory(DataManagement::Services::Tovix::IEventService* eventService) noexcept
    : eventService_(eventService) {}

OccurrenceObjEventFactory::~OccurrenceObjEventFactory() { eventService_ = nullptr; }

Occurrence2ObjEventFactory::Occurrence2ObjEventFactory(DataManagement::Services::Tovix::IEventService* eventService) noexcept
    : eventService_(eventService) {}

Occurrence2ObjEventFactory::~Occurrence2ObjEventFactory() { eventService_ = nullptr; }

}  // namespace Orvik::PDM::Tovix::Interop
