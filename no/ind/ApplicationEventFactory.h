#pragma once

// The factory the host calls. It groups references by type name, hands each
// group to the type factory registered for it (unregistered types are
// skipped) and returns the providers merged per event type.
//
// Thread safety: the registry is read-only after construction and each
// call works on lists of its own, so calls may overlap as far as the type
// factories and the host services allow.

#include <cstdint>
#include <string>
#include <string_view>

#include "IApplicationEventFactory.h"
#include "IInteropTypeEventFactory.h"
#include "Orvik/Memory/ChainedHashMap.h"
#include "Orvik/Memory/SharedPtr.h"

namespace Orvik::PDM::Tovix::Interop {

class ApplicationEventFactory : public IApplicationEventFactory {
 public:
  // Hash of a type name (HashText: h * 27 + signed byte, up to a zero byte).
  struct StringHasher {
    std::uint64_t operator()(std::string_view name) const noexcept { return Memory::HashText(name); }
  };

  // The payloads of one type in a selection change.
  struct SelectionData {
    PayloadList first;
    PayloadList second;
  };

  using TypeRegistry = Memory::ChainedHashMap<std::string, Memory::SharedPtr<IInteropTypeEventFactory>, StringHasher>;

  // Registers the three type factories with the event service of the
  // service locator. On failure nothing is left registered.
  ApplicationEventFactory();
  // Takes a registry built by the caller (tests).
  explicit ApplicationEventFactory(TypeRegistry registry) noexcept;
  ~ApplicationEventFactory() override;

  void CreateKindAEvents(const ObjectRefList& objects, ProviderList& providers) override;
  void CreateKindBEvents(const ObjectRefList& objects, std::uint32_t code, ProviderList& providers) override;
  void CreateKindCEvents(const ObjectRefList& objects, ProviderList& providers) override;
  void CreateSelectionEvents(const ObjectRefList& first, const ObjectRefList& second,
                             ProviderList& providers) override;

  // What the constructor registered, read only.
  const TypeRegistry& GetTypeRegistry() const noexcept { return registry_; }

 private:
  Memory::SharedPtr<IInteropTypeEventFactory> FindTypeFactory(const std::string& name) const;
  // Consumes local, the call's own list: its providers are moved into the
  // lists of their types.
  void AggregateEventProviders(ProviderList& local, ProviderList& providers) const;

  TypeRegistry registry_;
};

}  // namespace Orvik::PDM::Tovix::Interop
