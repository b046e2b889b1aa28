#pragma once

// Deterministic reference lists of realistic size: UIDs of 14 to 20
// characters, one to three occurrence ids per occurrence. The same seed
// always gives the same lists, so runs compare.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "IApplicationEventFactory.h"

namespace VornelinkBench {

using ObjectRefList = Orvik::PDM::Tovix::Interop::ObjectRefList;

// splitmix64: small, fast and the same everywhere.
class Generator {
 public:
  explicit Generator(std::uint64_t seed) noexcept : state_(seed) {}
  std::uint64_t Next() noexcept;
  std::size_t Below(std::size_t bound) noexcept { return static_cast<std::size_t>(Next() % bound); }
  // 14 to 20 characters of [A-Za-z0-9_$], as the web client's UIDs are.
  std::string Uid();
  std::vector<std::string> OccurrenceIds();

 private:
  std::uint64_t state_;
};

// JSON texts of the payload contracts.
std::string UidPayload(std::string_view uid, std::string_view type);
std::string OccurrencePayload(const std::vector<std::string>& occurrenceIds, std::string_view product,
                              std::string_view element);
std::string Occurrence2Payload(const std::vector<std::string>& occurrenceIds, std::string_view product,
                               std::string_view productContext, std::string_view element);

// n references of one type; occurrences name products drawn from products.
ObjectRefList UidRefs(std::size_t n, std::uint64_t seed);
ObjectRefList OccurrenceRefs(std::size_t n, const std::vector<std::string>& products, std::uint64_t seed);
ObjectRefList Occurrence2Refs(std::size_t n, const std::vector<std::string>& products, std::uint64_t seed);
// One Occurrence2 reference per product, its payload a function of the
// product alone: lists made from overlapping product ranges hold equal
// occurrences for the products they share.
ObjectRefList Occurrence2RefsPerProduct(const std::vector<std::string>& products);

// n references cycling through the three registered types and one that no
// type factory serves.
ObjectRefList MixedRefs(std::size_t n, const std::vector<std::string>& products, std::uint64_t seed);
inline constexpr std::string_view UNREGISTERED_TYPE = "Markup";

std::vector<std::string> ProductUids(std::size_t count, std::uint64_t seed);
// The product UIDs the workloads draw from, count of them; made once per
// count, since they are small and used while other inputs are built.
const std::vector<std::string>& Products(std::size_t count);
// UID -> identifier text for every product, for Standin::SetResolution.
std::map<std::string, std::string> Resolve(const std::vector<std::string>& products);

std::size_t PayloadBytes(const ObjectRefList& refs) noexcept;

}  // namespace VornelinkBench
