#pragma once

// Hash map with separate chaining whose iteration order is part of its
// contract.
//
// Invariants:
// - The bucket count is a power of two, 2 for a new map; a key lives in the
//   bucket given by the low bits of its hash (hash AND (bucket count - 1)).
// - A new entry goes to the front of its bucket's chain.
// - Before a new key is linked, a map whose size has reached its bucket
//   count (load factor 1.0) doubles, moving the entries bucket by bucket in
//   ascending order, each chain front to back, each to the front of its new
//   chain.
// - Iteration visits buckets in ascending order, each chain front to back.
// - Entries are never removed one by one.
// - Entries never move: an entry keeps its address from insertion until the
//   map goes (growth relinks entries, moving the map hands them over), so
//   pointers to keys and values stay valid; the grouping of references by
//   type keeps such pointers.
//
// Entries and bucket arrays come from the host allocator. The first bucket
// array shares one block with the first entry, behind it: an empty map owns
// no memory, and a map of one entry (the common case for the context maps of
// an object) costs one allocation. The block goes with that entry, when the
// map goes; a grown map leaves the first array unused in it. Insertion gives
// the strong guarantee: the entry and any larger bucket array are allocated
// before anything is linked.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <string_view>
#include <utility>

#include "Orvik/Memory/CppMemory.h"

namespace Orvik::Memory {

// Hash of a name: h = h * 27 + c for each byte up to the first zero byte,
// the byte taken as signed and sign-extended, modulo 2^64. The host's
// function, weak as it is: with the bucket rule above it fixes the order in
// which types are dispatched, so it stays as it is.
inline std::uint64_t HashText(std::string_view text) noexcept {
  std::uint64_t hash = 0;
  for (char c : text) {
    if (c == '\0') break;
    hash = hash * 27 + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(c)));
  }
  return hash;
}

struct TextHasher {
  std::uint64_t operator()(std::string_view text) const noexcept { return HashText(text); }
};

// Byte-for-byte equality over the whole length, across string types.
struct TextEqual {
  bool operator()(std::string_view a, std::string_view b) const noexcept { return a == b; }
};

template <class Key, class Value, class Hasher, class KeyEqual = TextEqual>
class ChainedHashMap {
 public:
  struct Entry {
    Entry* next;
    std::uint64_t hash;
    Key key;
    Value value;
  };

  template <bool IsConst>
  class BasicIterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<IsConst, const Entry*, Entry*>;
    using reference = std::conditional_t<IsConst, const Entry&, Entry&>;

    BasicIterator() noexcept = default;
    reference operator*() const noexcept { return *entry_; }
    pointer operator->() const noexcept { return entry_; }
    BasicIterator& operator++() noexcept {
      entry_ = entry_->next;
      if (entry_ == nullptr) SkipEmpty(bucket_ + 1);
      return *this;
    }
    BasicIterator operator++(int) noexcept {
      BasicIterator old = *this;
      ++*this;
      return old;
    }
    bool operator==(const BasicIterator& other) const noexcept { return entry_ == other.entry_; }

   private:
    friend class ChainedHashMap;
    BasicIterator(Entry* const* buckets, std::size_t count, std::size_t first) noexcept
        : buckets_(buckets), count_(count) {
      SkipEmpty(first);
    }
    void SkipEmpty(std::size_t bucket) noexcept {
      for (bucket_ = bucket; buckets_ != nullptr && bucket_ < count_; ++bucket_) {
        if ((entry_ = buckets_[bucket_]) != nullptr) return;
      }
      entry_ = nullptr;
    }

    Entry* const* buckets_ = nullptr;
    std::size_t count_ = 0;
    std::size_t bucket_ = 0;
    pointer entry_ = nullptr;
  };
  using iterator = BasicIterator<false>;
  using const_iterator = BasicIterator<true>;

  ChainedHashMap() noexcept = default;
  ChainedHashMap(const ChainedHashMap&) = delete;
  ChainedHashMap& operator=(const ChainedHashMap&) = delete;
  ChainedHashMap(ChainedHashMap&& other) noexcept { swap(other); }
  ChainedHashMap& operator=(ChainedHashMap&& other) noexcept {
    ChainedHashMap(std::move(other)).swap(*this);
    return *this;
  }
  ~ChainedHashMap() { Clear(); }

  void swap(ChainedHashMap& other) noexcept {
    std::swap(buckets_, other.buckets_);
    const std::size_t size = size_;
    const std::size_t shift = shift_;
    size_ = other.size_;
    shift_ = other.shift_;
    other.size_ = size;
    other.shift_ = shift;
  }

  std::size_t size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  std::size_t BucketCount() const noexcept { return std::size_t{1} << shift_; }

  iterator begin() noexcept { return iterator(buckets_, BucketCount(), 0); }
  iterator end() noexcept { return iterator(); }
  const_iterator begin() const noexcept { return const_iterator(buckets_, BucketCount(), 0); }
  const_iterator end() const noexcept { return const_iterator(); }

  // The value of the first entry in the key's chain equal to key, or null.
  template <class K>
  Value* Find(const K& key) noexcept {
    Entry* entry = FindEntry(key, Hasher()(key));
    return entry ? &entry->value : nullptr;
  }
  template <class K>
  const Value* Find(const K& key) const noexcept {
    return const_cast<ChainedHashMap*>(this)->Find(key);
  }

  // As Find, adding to compared the number of keys compared on the way: a
  // caller whose keys come from outside can tell when chains grow long.
  template <class K>
  Value* FindCounting(const K& key, std::size_t& compared) noexcept {
    if (buckets_ == nullptr) return nullptr;
    for (Entry* entry = buckets_[Hasher()(key) & (BucketCount() - 1)]; entry != nullptr; entry = entry->next) {
      ++compared;
      if (KeyEqual()(entry->key, key)) return &entry->value;
    }
    return nullptr;
  }
  template <class K>
  const Value* FindCounting(const K& key, std::size_t& compared) const noexcept {
    return const_cast<ChainedHashMap*>(this)->FindCounting(key, compared);
  }

  // Inserts (key, value) unless key is present; either way returns the
  // value stored under key and whether it was inserted. Strong guarantee.
  template <class K, class... Args>
  std::pair<Value*, bool> Emplace(const K& key, Args&&... valueArgs) {
    const std::uint64_t hash = Hasher()(key);
    if (Entry* existing = FindEntry(key, hash)) return {&existing->value, false};
    return {&Link(hash, key, std::forward<Args>(valueArgs)...).value, true};
  }

  // Inserts (key, value) for a key the caller knows to be absent, walking
  // no chain; order and growth as Emplace. Strong guarantee.
  template <class K, class... Args>
  Entry& EmplaceAbsent(const K& key, Args&&... valueArgs) {
    return Link(Hasher()(key), key, std::forward<Args>(valueArgs)...);
  }

 private:
  // Makes the entry, grows the map if it is full, then links the entry at
  // the front of its chain.
  template <class K, class... Args>
  Entry& Link(std::uint64_t hash, const K& key, Args&&... valueArgs) {
    const bool first = buckets_ == nullptr;
    void* storage = CppMemory::allocate(first ? kFirstBlockSize : sizeof(Entry));
    Entry* entry;
    try {
      entry = ::new (storage) Entry{nullptr, hash, Key(key), Value(std::forward<Args>(valueArgs)...)};
    } catch (...) {
      CppMemory::free(storage);
      throw;
    }
    if (first) {
      buckets_ = FirstBuckets(entry);
      buckets_[0] = buckets_[1] = nullptr;
    } else {
      try {
        GrowForOneMore();
      } catch (...) {
        entry->~Entry();
        CppMemory::free(entry);
        throw;
      }
    }
    Entry*& head = buckets_[hash & (BucketCount() - 1)];
    entry->next = head;
    head = entry;
    ++size_;
    return *entry;
  }

  // The first block: the first entry, then the first bucket array.
  static constexpr std::size_t kFirstBucketsOffset =
      (sizeof(Entry) + alignof(Entry*) - 1) / alignof(Entry*) * alignof(Entry*);
  static constexpr std::size_t kFirstBlockSize = kFirstBucketsOffset + 2 * sizeof(Entry*);

  static Entry** FirstBuckets(Entry* firstEntry) noexcept {
    return reinterpret_cast<Entry**>(reinterpret_cast<unsigned char*>(firstEntry) + kFirstBucketsOffset);
  }
  // The entry whose block holds the bucket array of a 2-bucket map.
  Entry* FirstEntry() const noexcept {
    return reinterpret_cast<Entry*>(reinterpret_cast<unsigned char*>(buckets_) - kFirstBucketsOffset);
  }

  template <class K>
  Entry* FindEntry(const K& key, std::uint64_t hash) const noexcept {
    if (buckets_ == nullptr) return nullptr;
    for (Entry* entry = buckets_[hash & (BucketCount() - 1)]; entry != nullptr; entry = entry->next) {
      if (KeyEqual()(entry->key, key)) return entry;
    }
    return nullptr;
  }

  // Doubles the map when it has reached its load factor.
  void GrowForOneMore() {
    const std::size_t count = BucketCount();
    if (size_ < count) return;
    const std::size_t grown = count * 2;
    auto** moved = static_cast<Entry**>(CppMemory::allocate(grown * sizeof(Entry*)));
    for (std::size_t i = 0; i < grown; ++i) moved[i] = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      for (Entry* entry = buckets_[i]; entry != nullptr;) {
        Entry* next = entry->next;
        Entry*& head = moved[entry->hash & (grown - 1)];
        entry->next = head;
        head = entry;
        entry = next;
      }
    }
    // The first array lives in the first entry's block and goes with it.
    if (count != 2) CppMemory::free(buckets_);
    buckets_ = moved;
    ++shift_;
  }

  void Clear() noexcept {
    if (buckets_ == nullptr) return;
    const std::size_t count = BucketCount();
    // With 2 buckets the array is read to the end, so the block that holds
    // it goes last.
    Entry* const last = count == 2 ? FirstEntry() : nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      for (Entry* entry = buckets_[i]; entry != nullptr;) {
        Entry* next = entry->next;
        if (entry != last) {
          entry->~Entry();
          CppMemory::free(entry);
        }
        entry = next;
      }
    }
    if (last != nullptr) {
      last->~Entry();
      CppMemory::free(last);
    } else {
      CppMemory::free(buckets_);
    }
    buckets_ = nullptr;
    size_ = 0;
    shift_ = 1;
  }

  // Two words, so that a structure holding several maps stays small: no
  // map can hold 2^58 entries, and the bucket count is 2^shift_.
  Entry** buckets_ = nullptr;
  std::size_t size_ : 58 = 0;
  std::size_t shift_ : 6 = 1;
};

}  // namespace Orvik::Memory
