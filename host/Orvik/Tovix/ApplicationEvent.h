#pragma once

// The host event bus: events, their handlers and the providers through which
// the bus receives them.

#include <cstdint>
#include <vector>

#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Memory/SharedPtr.h"
#include "Orvik/Platform.h"

namespace Orvik::Tovix {

struct IApplicationEventTypes {
  // The host's values; the order of aggregations depends on them too.
  enum Type : std::uint32_t {
    KindAEvent = 1,
    KindBEvent = 2,
    KindCEvent = 3,
    SelectionChanged = 4,
    OccurrenceSelectionChanged = 16,
  };

  // Fibonacci hashing of the 32-bit value, kept to 32 bits. The host's
  // function: it fixes the order in which aggregations are returned, so the
  // multiplier and the cut to 32 bits stay as they are.
  struct ApplicationEventTypeHasher {
    std::uint64_t operator()(Type type) const noexcept {
      return static_cast<std::uint32_t>(static_cast<std::uint32_t>(type) * 0x9E3779B1u);
    }
  };
};

// What an event delivery carries besides the event; opaque to events.
class ORVIK_HOST_API IApplicationEventContext {
 public:
  virtual ~IApplicationEventContext();
};

// An event of the bus. Events are owned through SharedPtr only.
class ORVIK_HOST_API IApplicationEvent : public Memory::EnableSharedFromThis<IApplicationEvent> {
 public:
  // General handler interface; a handler also implements the typed handler
  // interfaces of the event classes it serves, reached by dynamic cast.
  class ORVIK_HOST_API IHandler {
   public:
    virtual ~IHandler();
  };
  using Context = Memory::SharedPtr<IApplicationEventContext>;

  virtual ~IApplicationEvent();
  virtual IApplicationEventTypes::Type GetType() const = 0;
  virtual int GetVersion() const = 0;
  // Hands the event to handler if it serves this event's class.
  virtual void Accept(Memory::SharedPtr<IHandler> handler, Context context) = 0;
  // Absorbs other into this event when both are of the same kind; true then.
  virtual bool Merge(const Memory::SharedPtr<IApplicationEvent>& other) = 0;

 protected:
  IApplicationEvent();
};

class ORVIK_HOST_API IApplicationEventProvider {
 public:
  virtual ~IApplicationEventProvider();
  virtual IApplicationEventTypes::Type GetEventType() const = 0;
  virtual bool IsVersionAvailable(int version) const = 0;
  virtual int GetNewestVersionAvailable() const = 0;
  // The event in the given version, or an empty pointer.
  virtual Memory::SharedPtr<IApplicationEvent> GetEvent(int version) = 0;
};

using ProviderList =
    std::vector<Memory::SharedPtr<IApplicationEventProvider>, Memory::SMAlloc<Memory::SharedPtr<IApplicationEventProvider>>>;

// A provider of one event type in one version.
class ORVIK_HOST_API BaseApplicationEventProvider : public IApplicationEventProvider {
 public:
  BaseApplicationEventProvider(IApplicationEventTypes::Type type, int version);
  ~BaseApplicationEventProvider() override;
  IApplicationEventTypes::Type GetEventType() const override;
  bool IsVersionAvailable(int version) const override;
  int GetNewestVersionAvailable() const override;

 private:
  IApplicationEventTypes::Type type_;
  int version_;
};

// Provides one existing event, of whose type and version it takes note at
// construction; keeps its own reference to it.
class ORVIK_HOST_API BasicApplicationEventProvider : public BaseApplicationEventProvider {
 public:
  explicit BasicApplicationEventProvider(const Memory::SharedPtr<IApplicationEvent>& event);
  ~BasicApplicationEventProvider() override;
  Memory::SharedPtr<IApplicationEvent> GetEvent(int version) override;

 private:
  Memory::SharedPtr<IApplicationEvent> event_;
};

// One provider standing for several of the same event type. Keeps its own
// references to them, in the order given.
class ORVIK_HOST_API EventProviderAggregation : public IApplicationEventProvider {
 public:
  EventProviderAggregation(IApplicationEventTypes::Type type, const ProviderList& providers);
  ~EventProviderAggregation() override;
  IApplicationEventTypes::Type GetEventType() const override;
  // Available when any aggregated provider has it.
  bool IsVersionAvailable(int version) const override;
  int GetNewestVersionAvailable() const override;
  // The first aggregated event in that version.
  Memory::SharedPtr<IApplicationEvent> GetEvent(int version) override;

  const ProviderList& GetProviders() const noexcept { return providers_; }

 private:
  IApplicationEventTypes::Type type_;
  ProviderList providers_;
};

// Version tag of an event class; carries no data.
template <class VersionConstants>
class ApplicationEventVersion {
 public:
  virtual ~ApplicationEventVersion() = default;
};

// The host's version number of the 2016-03 event classes.
namespace _2016_03 {
struct VersionConstants {
  static constexpr int Version = 201603;
};
}  // namespace _2016_03

}  // namespace Orvik::Tovix
