#include "Orvik/DataManagement/DatabaseIdentifier.h"

#include "Orvik/DataManagement/Tovix/OccurrenceSelectionEventData.h"

namespace Orvik::DataManagement {

DatabaseIdentifier::DatabaseIdentifier() noexcept : resolved_(false) {}
DatabaseIdentifier::DatabaseIdentifier(std::string_view text) : text_(text.begin(), text.end()), resolved_(true) {}
DatabaseIdentifier::DatabaseIdentifier(const DatabaseIdentifier& other)
    : text_(other.text_), resolved_(other.resolved_) {}
DatabaseIdentifier::~DatabaseIdentifier() = default;

bool DatabaseIdentifier::operator==(const DatabaseIdentifier& other) const noexcept {
  if (resolved_ != other.resolved_) return false;
  return !resolved_ || text_ == other.text_;
}

OperationError::OperationError() = default;
OperationError::~OperationError() = default;

void OperationError::Record(std::string_view message) { messages_.emplace_back(message.begin(), message.end()); }

}  // namespace Orvik::DataManagement

namespace Orvik::DataManagement::Tovix::_2016_03 {

void SelectionData::operator delete(void* block) noexcept { Memory::CppMemory::free(block); }

SelectionData::~SelectionData() = default;

bool SelectionData::IsEqual(const SelectionData&) const { return false; }

OccurrenceSelectionEventData::OccurrenceSelectionEventData(const DatabaseIdentifier& product,
                                                           const SelectedOccurrenceList& occurrences, bool flag)
    : product_(product), occurrences_(occurrences), flag_(flag) {}

OccurrenceSelectionEventData::~OccurrenceSelectionEventData() = default;

bool OccurrenceSelectionEventData::IsEqual(const SelectionData& other) const {
  const auto* same = dynamic_cast<const OccurrenceSelectionEventData*>(&other);
  return same != nullptr && IsEqual(*same);
}

bool OccurrenceSelectionEventData::IsEqual(const OccurrenceSelectionEventData& other) const {
  if (flag_ != other.flag_ || !(product_ == other.product_)) return false;
  if (occurrences_.size() != other.occurrences_.size()) return false;
  for (std::size_t i = 0; i < occurrences_.size(); ++i) {
    if (occurrences_[i].occurrenceIds != other.occurrences_[i].occurrenceIds) return false;
  }
  return true;
}

}  // namespace Orvik::DataManagement::Tovix::_2016_03
