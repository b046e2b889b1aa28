#pragma once

#include "IInteropTypeEventFactory.h"
#include "Orvik/DataManagement/Services/Services.h"

namespace Orvik::PDM::Tovix::Interop {

// Type factory of occurrences of the _2014_10 generation.
class OccurrenceObjEventFactory : public BaseInteropTypeEventFactory {
 public:
  explicit OccurrenceObjEventFactory(DataManagement::Services::Tovix::IEventService* eventService) noexcept;
  ~OccurrenceObjEventFactory() override;

 private:
  DataManagement::Services::Tovix::IEventService* eventService_;
};

// Type factory of occurrences of the _2015_10 generation.
class Occurrence2ObjEventFactory : public BaseInteropTypeEventFactory {
 public:
  explicit Occurrence2ObjEventFactory(DataManagement::Services::Tovix::IEventService* eventService) noexcept;
  ~Occurrence2ObjEventFactory() override;

 private:
  DataManagement::Services::Tovix::IEventService* eventService_;
};

}  // namespace Orvik::PDM::Tovix::Interop
