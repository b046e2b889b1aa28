#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Orvik/DataManagement/DatabaseIdentifier.h"
#include "Orvik/Memory/CppMemory.h"
#include "Orvik/Platform.h"

namespace Orvik::DataManagement::Tovix::_2016_03 {

// Base of event data items. Items live in the host allocator.
class ORVIK_HOST_API SelectionData {
 public:
  static void* operator new(std::size_t size) { return Memory::CppMemory::allocate(size); }
  static void operator delete(void* block) noexcept;

  virtual ~SelectionData();
  virtual bool IsEqual(const SelectionData& other) const;

 protected:
  SelectionData() noexcept = default;
  SelectionData(const SelectionData&) noexcept = default;
};

// One product and the occurrences selected in it.
class ORVIK_HOST_API OccurrenceSelectionEventData : public SelectionData {
 public:
  struct SelectedOccurrence {
    Memory::SMStringList occurrenceIds;
  };
  using SelectedOccurrenceList = std::vector<SelectedOccurrence, Memory::SMAlloc<SelectedOccurrence>>;

  // Copies product and occurrences.
  OccurrenceSelectionEventData(const DatabaseIdentifier& product, const SelectedOccurrenceList& occurrences, bool flag);
  ~OccurrenceSelectionEventData() override;

  // Equal product, flag and occurrences, in order. The product and a hash
  // of the occurrences made at construction come first, so that unequal
  // items mostly differ without their occurrences being read.
  bool IsEqual(const SelectionData& other) const override;
  virtual bool IsEqual(const OccurrenceSelectionEventData& other) const;

  const DatabaseIdentifier& GetProduct() const noexcept { return product_; }
  const SelectedOccurrenceList& GetOccurrences() const noexcept { return occurrences_; }
  bool GetFlag() const noexcept { return flag_; }

 private:
  // What a comparison reads first comes first.
  DatabaseIdentifier product_;
  bool flag_;
  std::uint64_t occurrencesHash_;
  SelectedOccurrenceList occurrences_;
};

}  // namespace Orvik::DataManagement::Tovix::_2016_03
