/*
 * Service implementations that log the calls made to them and answer with recorded events. A
 * caller gets a service from ServiceFactory; factory and service methods alike first pass a
 * service point, which counts them and may throw an injected failure. The arguments are then
 * copied into a HostCall, which goes into the calling thread's log and is shared with the event
 * built for it. Quiet mode skips the copying and logging but still yields events. The log is per
 * thread, while the quiet switch, the failure countdown and the resolution table are shared by all
 * threads.
 */
#include "Standin/Services.h"

#include <atomic>
#include <iterator>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "Orvik/Error/Exception.h"
#include "system/Immortal.h"

namespace Standin {
namespace {

using Orvik::DataManagement::DatabaseIdentifier;
using Orvik::DataManagement::OperationError;
using Orvik::DataManagement::UidIdentifierMap;
using Orvik::DataManagement::Services::IWebAppService;
using Orvik::DataManagement::Services::Tovix::IEventService;
using Orvik::Memory::SharedPtr;
using Orvik::Memory::SMString;
using Orvik::Memory::SMStringList;
using Orvik::Tovix::IApplicationEventTypes;

// Shared with the events made for them, so a call's lists are held once.
thread_local std::vector<std::shared_ptr<HostCall>> hostCalls;
std::atomic<bool> quiet{false};
std::atomic<std::size_t> servicePoints{0};
// Points left until the injected failure; 0 when none is armed.
std::atomic<std::size_t> failCountdown{0};

// Lookups hold the mutex shared and SetResolution holds it exclusively, so a lookup sees one whole
// table.
struct Resolution {
  std::shared_mutex mutex;
  std::map<std::string, std::string> table;
};

Resolution& TheResolution() { return Detail::Immortal<Resolution>(); }

// Counts one service point; throws when it is the one chosen to fail.
void PassServicePoint() {
  // The point that fails is counted too, as the count goes up before the throw.
  servicePoints.fetch_add(1, std::memory_order_relaxed);
  std::size_t left = failCountdown.load(std::memory_order_relaxed);
  while (left != 0) {
    // A failed exchange reloads left, so the loop retries with the current value and ends if
    // another thread has brought it to 0. Armed with 3, the first two points store 2 and 1; the
    // third sees 1, stores 0 and throws, and later points pass.
    if (failCountdown.compare_exchange_weak(left, left - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
      if (left == 1) throw Orvik::Error::Exception("Standin: injected service failure");
      return;
    }
  }
}

std::string ToString(const SMString& text) { return std::string(text.data(), text.size()); }

std::vector<std::string> ToStrings(const SMStringList& list) {
  std::vector<std::string> strings;
  strings.reserve(list.size());
  for (const SMString& text : list) strings.push_back(ToString(text));
  return strings;
}

std::vector<RecordedObject> ToRecordedObjects(const IEventService::ObjectWithContextList& objects) {
  std::vector<RecordedObject> recorded;
  recorded.reserve(objects.size());
  for (const auto& object : objects) {
    // The throw comes before Complete runs, so providers and the log are still untouched.
    if (!object) throw Orvik::Error::Exception("Standin: empty object in an object list");
    RecordedObject entry;
    entry.uid = ToString(object->uid);
    entry.defaultDatabaseId = object->databaseId.IsDefault();
    for (const auto& context : object->contextUids) entry.contextUids.emplace_back(ToString(context.key), ToString(context.value));
    entry.contextValueCount = object->contextValues.size();
    entry.contextIdCount = object->contextIds.size();
    recorded.push_back(std::move(entry));
  }
  return recorded;
}

// What every event made in quiet mode carries: owned by no one, so handing
// it out costs no count.
const std::shared_ptr<const HostCall>& NoCall() {
  static const HostCall empty;
  // The aliasing constructor pairs an empty owner with the address of a static, giving a pointer
  // that is not null yet has no reference count. The static must therefore outlive every event
  // that holds it.
  static const std::shared_ptr<const HostCall> none(std::shared_ptr<void>(), &empty);
  return none;
}

// Records call and, when hasContent, appends one provider of an event of
// type carrying it. On failure neither providers nor the log change.
void Complete(HostCall call, IApplicationEventTypes::Type type, bool hasContent,
              IEventService::ProviderList* providers) {
  // Read once, so that a switch by another thread cannot make the event and the log disagree
  // within this call.
  const bool silent = quiet.load(std::memory_order_relaxed);
  // Made before the event, because the event and the log entry point to the same record.
  std::shared_ptr<HostCall> recorded = silent ? nullptr : std::make_shared<HostCall>(std::move(call));
  if (hasContent && providers != nullptr) {
    SharedPtr<Orvik::Tovix::IApplicationEvent> event(
        new RecordedEvent(type, silent ? NoCall() : std::shared_ptr<const HostCall>(recorded)));
    SharedPtr<Orvik::Tovix::IApplicationEventProvider> provider(new Orvik::Tovix::BasicApplicationEventProvider(event));
    // The provider goes in before the log entry; if logging then throws, pop_back takes the
    // provider out again.
    providers->push_back(provider);
    if (silent) return;
    try {
      hostCalls.push_back(std::move(recorded));
    } catch (...) {
      providers->pop_back();
      throw;
    }
    return;
  }
  // A call without content is still logged, though it produces no provider.
  if (!silent) hostCalls.push_back(std::move(recorded));
}

HostCall MakeCall(const char* service, const char* op) {
  HostCall call;
  call.service = service;
  call.op = op;
  return call;
}

bool Silent() { return quiet.load(std::memory_order_relaxed); }

// The Create methods share one pattern: pass the service point, copy the arguments unless quiet,
// then let Complete append at most one provider for the whole call, however many uids or objects
// it has. Existing entries in providers stay.
class RecordingEventService final : public IEventService {
 public:
  // The event is neither kept nor logged; only the service point counts.
  void PostEvent(const SharedPtr<Orvik::Tovix::IApplicationEvent>&) override { PassServicePoint(); }
  bool IsSuspended() const override {
    PassServicePoint();
    return false;
  }

  void CreateUidKindAEvents(const UidList& uids, ProviderList& providers) override {
    PassServicePoint();
    HostCall call = MakeCall("event", "CreateUidKindAEvents");
    if (!Silent()) call.uids = ToStrings(uids);
    Complete(std::move(call), IApplicationEventTypes::KindAEvent, !uids.empty(), &providers);
  }

  void CreateContextKindBEvents(const ObjectWithContextList& objects, std::uint32_t code,
                                ProviderList& providers) override {
    PassServicePoint();
    HostCall call = MakeCall("event", "CreateContextKindBEvents");
    if (!Silent()) {
      call.code = code;
      call.objects = ToRecordedObjects(objects);
    }
    Complete(std::move(call), IApplicationEventTypes::KindBEvent, !objects.empty(), &providers);
  }

  void CreateUidKindBEvents(const UidList& uids, std::uint32_t code, ProviderList& providers) override {
    PassServicePoint();
    HostCall call = MakeCall("event", "CreateUidKindBEvents");
    if (!Silent()) {
      call.uids = ToStrings(uids);
      call.code = code;
    }
    Complete(std::move(call), IApplicationEventTypes::KindBEvent, !uids.empty(), &providers);
  }

  void CreateContextKindCEvents(const ObjectWithContextList& objects, ProviderList& providers) override {
    PassServicePoint();
    HostCall call = MakeCall("event", "CreateContextKindCEvents");
    if (!Silent()) call.objects = ToRecordedObjects(objects);
    Complete(std::move(call), IApplicationEventTypes::KindCEvent, !objects.empty(), &providers);
  }

  void CreateUidKindCEvents(const UidList& uids, ProviderList& providers) override {
    PassServicePoint();
    HostCall call = MakeCall("event", "CreateUidKindCEvents");
    if (!Silent()) call.uids = ToStrings(uids);
    Complete(std::move(call), IApplicationEventTypes::KindCEvent, !uids.empty(), &providers);
  }

  void CreateUidSelectionEvents(const UidList& first, const UidList& second, ProviderList& providers) override {
    PassServicePoint();
    HostCall call = MakeCall("event", "CreateUidSelectionEvents");
    if (!Silent()) {
      call.uids = ToStrings(first);
      call.second = ToStrings(second);
    }
    // One non-empty list is enough: no uids in first and two in second still give a single
    // provider.
    Complete(std::move(call), IApplicationEventTypes::SelectionChanged, !first.empty() || !second.empty(),
             &providers);
  }
};

class RecordingWebAppService final : public IWebAppService {
 public:
  // Basic guarantee when identifiers already holds entries, strong otherwise.
  bool ResolveObjects(const SMStringList& uids, UidIdentifierMap& identifiers, OperationError& error) override {
    PassServicePoint();
    HostCall call = MakeCall("webapp", "ResolveObjects");
    if (!Silent()) call.uids = ToStrings(uids);

    UidIdentifierMap local;
    // With an empty output the entries gather in local and are swapped in at the end, so an
    // exception leaves identifiers empty. Otherwise they go straight into the caller's map, and a
    // failure midway can leave some of them there.
    UidIdentifierMap& target = identifiers.empty() ? local : identifiers;
    std::vector<std::string> unresolved;
    {
      Resolution& resolution = TheResolution();
      std::shared_lock lock(resolution.mutex);
      for (const SMString& uid : uids) {
        auto found = resolution.table.find(ToString(uid));
        if (found == resolution.table.end()) {
          // Misses keep the input order and repeats: for a, b, a with only b in the table, two
          // messages are recorded and the result is false.
          unresolved.push_back(ToString(uid));
          continue;
        }
        target.Emplace(uid, found->second);
      }
    }
    // Reported after the block above has released the lock, so SetResolution is not held up by it.
    for (const std::string& uid : unresolved) error.Record("not resolved: " + uid);
    if (!Silent()) hostCalls.push_back(std::make_shared<HostCall>(std::move(call)));
    // Comes last, once nothing that can throw remains.
    if (&target == &local) identifiers.swap(local);
    // An empty uid list counts as fully resolved.
    return unresolved.empty();
  }
};

// The plug-in keeps the pointers it gets at load, so the services live as
// long as the process, exit included.
RecordingEventService& TheEventService() { return Detail::Immortal<RecordingEventService>(); }
RecordingWebAppService& TheWebAppService() { return Detail::Immortal<RecordingWebAppService>(); }

}  // namespace

// Holding call_ keeps the record alive after the log has been taken or cleared.
RecordedEvent::RecordedEvent(Orvik::Tovix::IApplicationEventTypes::Type type, std::shared_ptr<const HostCall> call)
    : type_(type), call_(std::move(call)) {}
RecordedEvent::~RecordedEvent() = default;

Orvik::Tovix::IApplicationEventTypes::Type RecordedEvent::GetType() const { return type_; }
// BasicApplicationEventProvider reads this value, so providers of these events offer version 1
// alone.
int RecordedEvent::GetVersion() const { return 1; }
void RecordedEvent::Accept(SharedPtr<IHandler>, Context) {}
// Refusing to merge keeps each event tied to the record of its own call.
bool RecordedEvent::Merge(const SharedPtr<IApplicationEvent>&) { return false; }

// Empties the calling thread's log and returns its records as values, in call order.
std::vector<HostCall> TakeHostCalls() {
  // Records still shared with an event are copied first, so that a failed
  // copy leaves the log as it was; the others are then moved out.
  std::vector<HostCall> calls(hostCalls.size());
  for (std::size_t i = 0; i < hostCalls.size(); ++i)
    if (hostCalls[i].use_count() != 1) calls[i] = *hostCalls[i];
  for (std::size_t i = 0; i < hostCalls.size(); ++i)
    if (hostCalls[i].use_count() == 1) calls[i] = std::move(*hostCalls[i]);
  hostCalls.clear();
  return calls;
}

// Hands over the pointers themselves, so events and the caller go on sharing the same records
// without a copy.
std::vector<std::shared_ptr<const HostCall>> TakeSharedHostCalls() {
  // Room is made before any record moves, so a failure leaves the log whole.
  std::vector<std::shared_ptr<const HostCall>> taken(std::make_move_iterator(hostCalls.begin()),
                                                     std::make_move_iterator(hostCalls.end()));
  // The entries left behind are null pointers after the move and must not stay in the log.
  hostCalls.clear();
  return taken;
}

void SetResolution(std::map<std::string, std::string> table) {
  Resolution& resolution = TheResolution();
  std::unique_lock lock(resolution.mutex);
  // Replaces the whole table. The old one ends up in the parameter, which is destroyed after the
  // lock is released.
  resolution.table.swap(table);
}

void SetQuiet(bool on) { quiet.store(on, std::memory_order_relaxed); }

// Counts from now on: 1 fails the next service point and 0 disarms. A new value replaces a
// countdown still running.
void FailServicePointAt(std::size_t n) { failCountdown.store(n, std::memory_order_release); }

// A running total that is not reset here; take the difference of two readings to measure one
// stretch of work.
std::size_t CountServicePoints() { return servicePoints.load(std::memory_order_relaxed); }

}  // namespace Standin

namespace Orvik::DataManagement::Services {

Tovix::IEventService::~IEventService() = default;
IWebAppService::~IWebAppService() = default;

Tovix::IEventService* ServiceFactory::GetTovixEventService() {
  // Fetching a service is a point of its own, so with a countdown of 2 the fetch succeeds and the
  // first call on the service fails.
  Standin::PassServicePoint();
  return &Standin::TheEventService();
}

IWebAppService* ServiceFactory::GetWebAppService() {
  Standin::PassServicePoint();
  return &Standin::TheWebAppService();
}

}  // namespace Orvik::DataManagement::Services
