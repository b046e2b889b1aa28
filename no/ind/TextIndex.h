#pragma once

// A side index from texts to small values, for the per-call maps whose keys
// come from the web client. The host's map hashes names weakly (a prefix up
// to a zero byte, h * 27 + c), so names made to collide would make every
// lookup walk one long chain; this index finds a key with one keyed hash
// whatever the chains of the map beside it look like. It never decides an
// order: it only finds again what the map or a group list already holds.
//
// Invariants:
// - Open addressing with linear probing in a power-of-two array of slots,
//   at most half of them used; a slot with a null text pointer is free.
// - Keys are views: their bytes belong to the caller and must outlive the
//   index. A key is compared over its whole length, zero bytes included.
// - The hash is SipHash-1-3 under a key drawn when the index is made, so
//   which texts collide cannot be known from outside.
//
// Storage is one slot array from the host allocator. Reserve gives the
// strong guarantee; Insert into reserved room cannot fail.
//
// Thread safety: none; an index lives inside one call.

#include <cassert>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "Orvik/Memory/CppMemory.h"

namespace Orvik::PDM::Tovix::Interop {

// SipHash with C compression and D finalisation rounds (Aumasson and
// Bernstein), over the bytes of text read as little-endian words.
template <int C, int D>
std::uint64_t SipHash(std::uint64_t k0, std::uint64_t k1, std::string_view text) noexcept {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ull;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dull;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ull;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ull;
  auto rotate = [](std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); };
  auto round = [&] {
    v0 += v1;
    v1 = rotate(v1, 13);
    v1 ^= v0;
    v0 = rotate(v0, 32);
    v2 += v3;
    v3 = rotate(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotate(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotate(v1, 17);
    v1 ^= v2;
    v2 = rotate(v2, 32);
  };
  auto compress = [&](std::uint64_t word) {
    v3 ^= word;
    for (int i = 0; i < C; ++i) round();
    v0 ^= word;
  };
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t whole = text.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t word = 0;
    for (int b = 7; b >= 0; --b) word = word << 8 | bytes[i + b];
    compress(word);
  }
  std::uint64_t last = static_cast<std::uint64_t>(text.size()) << 56;
  for (std::size_t b = 0; whole + b < text.size(); ++b) last |= static_cast<std::uint64_t>(bytes[whole + b]) << (8 * b);
  compress(last);
  v2 ^= 0xff;
  for (int i = 0; i < D; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// SipHash-1-3 under a key of its own, drawn from the clock and the object's
// address: nothing from outside the process sees either.
class KeyedTextHash {
 public:
  KeyedTextHash() noexcept {
    std::uint64_t seed = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                         static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(this));
    k0_ = Mix(seed);
    k1_ = Mix(seed);
  }
  std::uint64_t operator()(std::string_view text) const noexcept { return SipHash<1, 3>(k0_, k1_, text); }

 private:
  // splitmix64
  static std::uint64_t Mix(std::uint64_t& state) noexcept {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }

  std::uint64_t k0_;
  std::uint64_t k1_;
};

// A lookup in a weakly hashed map that compares this many keys meets keys
// made to collide: no chain of ordinary keys at load factor 1 grows so long.
inline constexpr std::size_t kLongChain = 16;

template <class Value, class Hasher = KeyedTextHash>
class TextIndex {
 public:
  TextIndex() = default;
  explicit TextIndex(Hasher hasher) noexcept : hasher_(hasher) {}
  TextIndex(const TextIndex&) = delete;
  TextIndex& operator=(const TextIndex&) = delete;

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }

  // The value stored under key, or null.
  Value* Find(std::string_view key) noexcept {
    if (slots_.empty()) return nullptr;
    const std::uint64_t hash = hasher_(key);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      Slot& slot = slots_[i];
      if (slot.data == nullptr) return nullptr;
      if (slot.hash == hash && slot.size == key.size() && std::memcmp(slot.data, key.data(), key.size()) == 0) {
        return &slot.value;
      }
    }
  }

  // Room for count keys in all, so that Insert cannot fail until then.
  // Strong guarantee.
  void Reserve(std::size_t count) {
    std::size_t wanted = kFirstSlots;
    while (wanted / 2 < count) wanted *= 2;
    if (wanted <= slots_.size()) return;
    SlotArray grown(wanted);
    for (const Slot& slot : slots_) {
      if (slot.data != nullptr) Place(grown, slot);
    }
    slots_.swap(grown);
  }

  // Adds key, which must be absent, into room made by Reserve.
  void Insert(std::string_view key, Value value) noexcept {
    assert(size_ < slots_.size() / 2 && "TextIndex::Insert without room");
    // A view of an empty std::string still points somewhere; null marks a
    // free slot.
    static constexpr char kEmpty = '\0';
    Place(slots_, Slot{hasher_(key), key.data() != nullptr ? key.data() : &kEmpty, key.size(), value});
    ++size_;
  }

 private:
  struct Slot {
    std::uint64_t hash = 0;
    const char* data = nullptr;
    std::size_t size = 0;
    Value value{};
  };
  using SlotArray = std::vector<Slot, Memory::SMAlloc<Slot>>;
  static constexpr std::size_t kFirstSlots = 16;

  static void Place(SlotArray& slots, const Slot& slot) noexcept {
    const std::size_t mask = slots.size() - 1;
    std::size_t i = slot.hash & mask;
    while (slots[i].data != nullptr) i = (i + 1) & mask;
    slots[i] = slot;
  }

  SlotArray slots_;
  std::size_t size_ = 0;
  Hasher hasher_;
};

}  // namespace Orvik::PDM::Tovix::Interop
