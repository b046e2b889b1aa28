#include "ApplicationEventFactory.h"

#include <utility>

#include "BrowserInterop/InteropObjRef.h"
#include "Orvik/DataManagement/Services/Services.h"
#include "PDM_Tovix_Interop_OccurrenceObjEventFactory.h"
#include "PDM_Tovix_Interop_UidObjEventFactory.h"
#include "TextIndex.h"

namespace Orvik::PDM::Tovix::Interop {

namespace {

using Orvik::Tovix::EventProviderAggregation;
using Orvik::Tovix::IApplicationEventProvider;
using Orvik::Tovix::IApplicationEventTypes;
using InteropObjRef = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;
using EventService = DataManagement::Services::Tovix::IEventService;

using TypeRegistry = ApplicationEventFactory::TypeRegistry;

// Whether a type's payloads are copied into its group: only a type that has
// a factory is ever handed them. Found once per type, when its group is
// made; every type still gets its group, so that the map and its order stay
// those of all the types of the call.
enum class Copying : unsigned char { Unknown, Yes, No };

struct TypeGroup {
  PayloadList payloads;
  Copying copying = Copying::Unknown;
};

struct SelectionGroup {
  ApplicationEventFactory::SelectionData lists;
  Copying copying = Copying::Unknown;
};

template <class Group>
bool Copied(Group& group, const std::string& type, const TypeRegistry& registry) {
  if (group.copying == Copying::Unknown) group.copying = registry.Find(type) != nullptr ? Copying::Yes : Copying::No;
  return group.copying == Copying::Yes;
}

using GroupMap = Memory::ChainedHashMap<std::string, TypeGroup, ApplicationEventFactory::StringHasher>;
using SelectionMap = Memory::ChainedHashMap<std::string, SelectionGroup, ApplicationEventFactory::StringHasher>;

struct EventTypeEqual {
  bool operator()(IApplicationEventTypes::Type a, IApplicationEventTypes::Type b) const noexcept { return a == b; }
};
using EventTypeMap = Memory::ChainedHashMap<IApplicationEventTypes::Type, ProviderList,
                                            IApplicationEventTypes::ApplicationEventTypeHasher, EventTypeEqual>;

// The type factory is owned before its key is built, so a failure after the
// allocation deletes it. An existing key keeps the factory registered first.
template <class TypeFactory>
void Register(ApplicationEventFactory::TypeRegistry& registry, const std::string (*typeName)(),
              EventService* eventService) {
  Memory::SharedPtr<IInteropTypeEventFactory> typeFactory(new TypeFactory(eventService));
  const std::string key = typeName();
  registry.Emplace(key, std::move(typeFactory));
}

// The value of a per-call map for a type name. References of one type
// mostly come in runs (a selection of one kind), so the entry of the run is
// looked up once, not hashed again for every reference.
//
// Type names come from the web client, and names that share the map's weak
// hash (all of "T\0<i>" do) would put every name in one chain, each new
// name walking all of it. Once a lookup has compared kLongChain keys, the
// map's keys go into a keyed side index for the rest of the call and new
// names are inserted without a walk; the map itself, and so its order, is
// the same either way.
template <class Map, class Value>
class TypeRuns {
 public:
  explicit TypeRuns(Map& map) noexcept : map_(map) {}

  Value& For(const std::string& type) {
    if (type_ == nullptr || type != *type_) {
      value_ = &Lookup(type);
      type_ = &type;
    }
    return *value_;
  }

 private:
  Value& Lookup(const std::string& type) {
    if (!indexed_) {
      std::size_t compared = 0;
      if (Value* found = map_.FindCounting(type, compared)) return *found;
      if (compared < kLongChain) return map_.EmplaceAbsent(type).value;
      IndexKeys();
    } else if (Value** found = index_.Find(type)) {
      return **found;
    }
    // Room first, so that the index cannot fail once the map holds the name.
    index_.Reserve(map_.size() + 1);
    typename Map::Entry& entry = map_.EmplaceAbsent(type);
    index_.Insert(entry.key, &entry.value);
    return entry.value;
  }

  void IndexKeys() {
    index_.Reserve(map_.size() + 1);
    for (typename Map::Entry& entry : map_) index_.Insert(entry.key, &entry.value);
    indexed_ = true;
  }

  Map& map_;
  const std::string* type_ = nullptr;  // the caller's, which outlives the call
  Value* value_ = nullptr;             // entries never move
  TextIndex<Value*> index_;
  bool indexed_ = false;
};

// Payloads of one type keep their input order; each is copied once, if its
// type has a factory.
GroupMap GroupPayloads(const ObjectRefList& objects, const TypeRegistry& registry) {
  GroupMap groups;
  TypeRuns<GroupMap, TypeGroup> runs(groups);
  for (const InteropObjRef& object : objects) {
    TypeGroup& group = runs.For(object.type);
    if (Copied(group, object.type, registry)) group.payloads.push_back(object.payload);
  }
  return groups;
}

}  // namespace

ApplicationEventFactory::ApplicationEventFactory() {
  EventService* eventService = DataManagement::Services::ServiceFactory::GetTovixEventService();
  Register<UidObjEventFactory>(registry_, &InteropObjRef::UID_TYPE, eventService);
  Register<OccurrenceObjEventFactory>(registry_, &InteropObjRef::OCCURRENCE_TYPE, eventService);
  Register<Occurrence2ObjEventFactory>(registry_, &InteropObjRef::OCCURRENCE2_TYPE, eventService);
}

ApplicationEventFactory::ApplicationEventFactory(TypeRegistry registry) noexcept : registry_(std::move(registry)) {}

ApplicationEventFactory::~ApplicationEventFactory() = default;

void ApplicationEventFactory::CreateKindAEvents(const ObjectRefList& objects, ProviderList& providers) {
  ProviderList local;
  GroupMap groups = GroupPayloads(objects, registry_);
  for (const GroupMap::Entry& group : groups) {
    if (auto typeFactory = FindTypeFactory(group.key)) typeFactory->CreateKindAEvents(group.value.payloads, local);
  }
  AggregateEventProviders(local, providers);
}

void ApplicationEventFactory::CreateKindBEvents(const ObjectRefList& objects, std::uint32_t code,
                                                ProviderList& providers) {
  ProviderList local;
  GroupMap groups = GroupPayloads(objects, registry_);
  for (const GroupMap::Entry& group : groups) {
    if (auto typeFactory = FindTypeFactory(group.key)) typeFactory->CreateKindBEvents(group.value.payloads, code, local);
  }
  AggregateEventProviders(local, providers);
}

void ApplicationEventFactory::CreateKindCEvents(const ObjectRefList& objects, ProviderList& providers) {
  ProviderList local;
  GroupMap groups = GroupPayloads(objects, registry_);
  for (const GroupMap::Entry& group : groups) {
    if (auto typeFactory = FindTypeFactory(group.key)) typeFactory->CreateKindCEvents(group.value.payloads, local);
  }
  AggregateEventProviders(local, providers);
}

void ApplicationEventFactory::CreateSelectionEvents(const ObjectRefList& first, const ObjectRefList& second,
                                                    ProviderList& providers) {
  ProviderList local;
  SelectionMap selections;
  TypeRuns<SelectionMap, SelectionGroup> runs(selections);
  for (const InteropObjRef& object : first) {
    SelectionGroup& selection = runs.For(object.type);
    if (Copied(selection, object.type, registry_)) selection.lists.first.push_back(object.payload);
  }
  for (const InteropObjRef& object : second) {
    SelectionGroup& selection = runs.For(object.type);
    if (Copied(selection, object.type, registry_)) selection.lists.second.push_back(object.payload);
  }
  for (const SelectionMap::Entry& selection : selections) {
    if (auto typeFactory = FindTypeFactory(selection.key)) {
      typeFactory->CreateSelectionEvents(selection.value.lists.first, selection.value.lists.second, local);
    }
  }
  AggregateEventProviders(local, providers);
}

Memory::SharedPtr<IInteropTypeEventFactory> ApplicationEventFactory::FindTypeFactory(const std::string& name) const {
  const Memory::SharedPtr<IInteropTypeEventFactory>* typeFactory = registry_.Find(name);
  return typeFactory ? *typeFactory : Memory::SharedPtr<IInteropTypeEventFactory>();
}

// Everything that can fail before the first append (asking the types,
// building the map) happens in the first loop, so such a failure leaves
// providers untouched; afterwards each aggregation is complete before it is
// appended. The providers are moved, not copied, into the lists of their
// types: each copy of a provider is two atomic updates of its count, and
// the call's list goes right after.
void ApplicationEventFactory::AggregateEventProviders(ProviderList& local, ProviderList& providers) const {
  EventTypeMap byType;
  for (Memory::SharedPtr<IApplicationEventProvider>& provider : local) {
    const IApplicationEventTypes::Type type = provider->GetEventType();
    byType.Emplace(type).first->push_back(std::move(provider));
  }
  for (const EventTypeMap::Entry& entry : byType) {
    Memory::SharedPtr<IApplicationEventProvider> aggregation(new EventProviderAggregation(entry.key, entry.value));
    providers.push_back(std::move(aggregation));
  }
}

}  // namespace Orvik::PDM::Tovix::Interop
