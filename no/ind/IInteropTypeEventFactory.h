#pragma once

// The handler of one reference type. The operations take the payloads of
// that type, in input order, and may append providers (never empty ones) to
// the list they are given; they neither remove nor reorder its entries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Tovix/ApplicationEvent.h"

namespace Orvik::PDM::Tovix::Interop {

using PayloadList = std::vector<std::string>;

class IInteropTypeEventFactory {
 public:
  // Type factories live in the host allocator.
  static void* operator new(std::size_t size) { return Memory::CppMemory::allocate(size); }
  static void operator delete(void* block) noexcept { Memory::CppMemory::free(block); }

  virtual ~IInteropTypeEventFactory() = default;
  virtual void CreateKindAEvents(const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) = 0;
  virtual void CreateKindBEvents(const PayloadList& payloads, std::uint32_t code,
                                 Orvik::Tovix::ProviderList& providers) = 0;
  virtual void CreateKindCEvents(const PayloadList& payloads, Orvik::Tovix::ProviderList& providers) = 0;
  virtual void CreateSelectionEvents(const PayloadList& first, const PayloadList& second,
                                     Orvik::Tovix::ProviderList& providers) = 0;
};

// Every operation a no-op; type factories override what they support.
class BaseInteropTypeEventFactory : public IInteropTypeEventFactory {
 public:
  void CreateKindAEvents(const PayloadList&, Orvik::Tovix::ProviderList&) override {}
  void CreateKindBEvents(const PayloadList&, std::uint32_t, Orvik::Tovix::ProviderList&) override {}
  void CreateKindCEvents(const PayloadList&, Orvik::Tovix::ProviderList&) override {}
  void CreateSelectionEvents(const PayloadList&, const PayloadList&, Orvik::Tovix::ProviderList&) override {}
};

}  // namespace Orvik::PDM::Tovix::Interop
