#pragma once

// Generic event class: one event type, one version, a list of shared data
// items.
//
// Thread safety: reference counts are atomic, the data list is not; it is
// changed by one thread at a time and not while another reads it.

#include <vector>

#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Memory/SharedPtr.h"
#include "Orvik/Tovix/ApplicationEvent.h"

namespace Orvik::Tovix {

template <IApplicationEventTypes::Type EventType, class Data, class VersionConstants>
class BaseApplicationEvent : public IApplicationEvent {
 public:
  using DataPtr = Memory::SharedPtr<Data>;
  using DataList = std::vector<DataPtr, Memory::SMAlloc<DataPtr>>;

  // Typed handler interface of an event class.
  template <class Event, IApplicationEventTypes::Type HandledType, class HandledVersion>
  class IHandler {
   public:
    virtual ~IHandler() = default;
    virtual void Handle(Memory::SharedPtr<Event> event, Context context) = 0;
  };
  using Handler = IHandler<BaseApplicationEvent, EventType, VersionConstants>;

  BaseApplicationEvent() = default;
  ~BaseApplicationEvent() override = default;

  IApplicationEventTypes::Type GetType() const override { return EventType; }
  int GetVersion() const override { return VersionConstants::Version; }

  void Accept(Memory::SharedPtr<IApplicationEvent::IHandler> handler, Context context) override {
    Memory::SharedPtr<Handler> typed = Memory::DynamicPointerCast<Handler>(handler);
    if (!typed) return;
    Memory::SharedPtr<BaseApplicationEvent> self = Memory::DynamicPointerCast<BaseApplicationEvent>(shared_from_this());
    typed->Handle(self, context);
  }

  // Appends the other event's items that equal none of this event's items
  // (those appended by this merge included). False for an empty pointer,
  // this event itself, another type or version, or another class that
  // reports the same type and version. Basic guarantee: items appended
  // before a failure stay.
  bool Merge(const Memory::SharedPtr<IApplicationEvent>& other) override {
    if (!other || other.get() == this) return false;
    if (other->GetType() != GetType()) return false;
    if (other->GetVersion() != GetVersion()) return false;
    Memory::SharedPtr<BaseApplicationEvent> same = Memory::DynamicPointerCast<BaseApplicationEvent>(other);
    if (!same) return false;
    for (const DataPtr& item : same->data_) {
      bool known = false;
      for (const DataPtr& mine : data_) {
        if (item->IsEqual(*mine)) {
          known = true;
          break;
        }
      }
      if (!known) AddData(item);
    }
    return true;
  }

  // Shares item; strong guarantee.
  virtual void AddData(const DataPtr& item) { data_.push_back(item); }
  virtual const DataList& GetData() const { return data_; }

 private:
  DataList data_;
  ApplicationEventVersion<VersionConstants> version_;
};

}  // namespace Orvik::Tovix
