/*
 * Identifiers and selection data that can be compared cheaply: each keeps a hash taken once at
 * construction, and equality looks at the hash before any text or list. The hash only rules out; a
 * match is still confirmed on the full content. The selection data builds on the identifier, both
 * for its product and for hashing its occurrence ids.
 */
#include "Orvik/DataManagement/DatabaseIdentifier.h"

#include "Orvik/DataManagement/Tovix/OccurrenceSelectionEventData.h"

namespace Orvik::DataManagement {

namespace {

// FNV-1a over every byte, zero bytes included. Identifier texts come from
// the database, not from outside, so a fast hash serves.
std::uint64_t HashIdentifier(std::string_view text) noexcept {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : text) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
  return hash;
}

}  // namespace

// The unresolved state is carried by resolved_, not by the hash value, so a text that happened to
// hash to 0 would still differ from it.
DatabaseIdentifier::DatabaseIdentifier() noexcept : hash_(0), resolved_(false) {}
DatabaseIdentifier::DatabaseIdentifier(std::string_view text)
    : hash_(HashIdentifier(text)), resolved_(true), text_(text.begin(), text.end()) {}
DatabaseIdentifier::DatabaseIdentifier(const DatabaseIdentifier& other)
    : hash_(other.hash_), resolved_(other.resolved_), text_(other.text_) {}
DatabaseIdentifier::~DatabaseIdentifier() = default;

bool DatabaseIdentifier::operator==(const DatabaseIdentifier& other) const noexcept {
  if (resolved_ != other.resolved_ || hash_ != other.hash_) return false;
  // Two unresolved identifiers are equal. For resolved ones the texts decide, since different
  // texts can share a hash.
  return !resolved_ || this == &other || text_ == other.text_;
}

OperationError::OperationError() = default;
OperationError::~OperationError() = default;

void OperationError::Record(std::string_view message) { messages_.emplace_back(message.begin(), message.end()); }

}  // namespace Orvik::DataManagement

namespace Orvik::DataManagement::Tovix::_2016_03 {

// Derived types inherit this, so their blocks must come from the allocator that CppMemory::free
// belongs to.
void SelectionData::operator delete(void* block) noexcept { Memory::CppMemory::free(block); }

SelectionData::~SelectionData() = default;

// The base equals nothing, not even itself; a derived type has to override this to be comparable.
bool SelectionData::IsEqual(const SelectionData&) const { return false; }

namespace {

// Each list's length and each id, so that moving an id from one list to the
// next changes the hash.
std::uint64_t HashOccurrences(const OccurrenceSelectionEventData::SelectedOccurrenceList& occurrences) noexcept {
  std::uint64_t hash = 0;
  auto add = [&hash](std::uint64_t value) { hash = (hash ^ value) * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull; };
  for (const auto& occurrence : occurrences) {
    // Lists {a},{b} feed in 1, a, 1, b, while {a,b},{} feed in 2, a, b, 0.
    add(occurrence.occurrenceIds.size());
    for (const Memory::SMString& id : occurrence.occurrenceIds) add(HashIdentifier(id));
  }
  return hash;
}

}  // namespace

OccurrenceSelectionEventData::OccurrenceSelectionEventData(const DatabaseIdentifier& product,
                                                           const SelectedOccurrenceList& occurrences, bool flag)
    : product_(product), flag_(flag), occurrencesHash_(HashOccurrences(occurrences)), occurrences_(occurrences) {}

OccurrenceSelectionEventData::~OccurrenceSelectionEventData() = default;

bool OccurrenceSelectionEventData::IsEqual(const SelectionData& other) const {
  // Data of an unrelated type gives null here and so compares unequal.
  const auto* same = dynamic_cast<const OccurrenceSelectionEventData*>(&other);
  return same != nullptr && IsEqual(*same);
}

bool OccurrenceSelectionEventData::IsEqual(const OccurrenceSelectionEventData& other) const {
  if (!(product_ == other.product_) || flag_ != other.flag_) return false;
  // The size check also keeps the index in the loop below within both lists.
  if (occurrencesHash_ != other.occurrencesHash_ || occurrences_.size() != other.occurrences_.size()) return false;
  if (this == &other) return true;
  for (std::size_t i = 0; i < occurrences_.size(); ++i) {
    if (occurrences_[i].occurrenceIds != other.occurrences_[i].occurrenceIds) return false;
  }
  return true;
}

}  // namespace Orvik::DataManagement::Tovix::_2016_03
