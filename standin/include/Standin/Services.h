#pragma once

// The stand-in data-management services: an event service and a
// web-application service that record every call they receive.
//
// ServiceFactory hands out the same two objects for the whole process.
// Recording is per thread: each thread reads back the calls made on it.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Orvik/DataManagement/Services/Services.h"
#include "Orvik/Platform.h"
#include "Orvik/Tovix/ApplicationEvent.h"

namespace Standin {

struct RecordedObject {
  std::string uid;
  bool defaultDatabaseId = true;
  std::vector<std::pair<std::string, std::string>> contextUids;  // in map order
  std::size_t contextValueCount = 0;
  std::size_t contextIdCount = 0;

  bool operator==(const RecordedObject&) const = default;
};

struct HostCall {
  std::string service;  // "event" or "webapp"
  std::string op;       // the operation's name, e.g. "CreateUidKindAEvents"
  std::vector<std::string> uids;    // UID lists; the first list of a selection
  std::vector<std::string> second;  // CreateUidSelectionEvents only
  std::optional<std::uint32_t> code;
  std::vector<RecordedObject> objects;  // context operations

  bool operator==(const HostCall&) const = default;
};

// Calls received on the calling thread since the last take, in order.
ORVIK_HOST_API std::vector<HostCall> TakeHostCalls();
// The same records as the events carry them, shared rather than copied, so
// that a call's UID lists are held once while its providers live.
ORVIK_HOST_API std::vector<std::shared_ptr<const HostCall>> TakeSharedHostCalls();

// The event the stand-in event service creates: type by operation (UID and
// context kind A 1, kind B 2, kind C 3, UID selection 4), version 1,
// carrying the call it was made for. One per call with a non-empty list.
class ORVIK_HOST_API RecordedEvent : public Orvik::Tovix::IApplicationEvent {
 public:
  RecordedEvent(Orvik::Tovix::IApplicationEventTypes::Type type, std::shared_ptr<const HostCall> call);
  ~RecordedEvent() override;
  Orvik::Tovix::IApplicationEventTypes::Type GetType() const override;
  int GetVersion() const override;
  void Accept(Orvik::Memory::SharedPtr<IHandler> handler, Context context) override;
  bool Merge(const Orvik::Memory::SharedPtr<IApplicationEvent>& other) override;

  const HostCall& GetCall() const noexcept { return *call_; }

 private:
  Orvik::Tovix::IApplicationEventTypes::Type type_;
  std::shared_ptr<const HostCall> call_;
};

// What ResolveObjects resolves: UID text to identifier text. Process-wide.
ORVIK_HOST_API void SetResolution(std::map<std::string, std::string> table);

// Quiet mode records nothing and appends providers of empty events, so that
// a benchmark measures the caller. Off by default.
ORVIK_HOST_API void SetQuiet(bool quiet);

// The n-th host-service point from now (n >= 1) throws an
// Orvik::Error::Exception, once; 0 cancels. Points are the ServiceFactory
// lookups and the service operations, counted process-wide.
ORVIK_HOST_API void FailServicePointAt(std::size_t n);
// Service points passed since the process started.
ORVIK_HOST_API std::size_t CountServicePoints();

}  // namespace Standin
