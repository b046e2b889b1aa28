// Type names that share the map's weak hash: the factory groups them through
// a keyed side index once chains grow long, and must dispatch exactly as
// the map alone does. Also the index itself, under a hash that collides
// everything, and its hash against the published SipHash vectors.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ApplicationEventFactory.h"
#include "BrowserInterop/InteropObjRef.h"
#include "IInteropTypeEventFactory.h"
#include "Orvik/Memory/ChainedHashMap.h"
#include "Standin/Memory.h"
#include "TextIndex.h"

namespace {

using namespace std::string_literals;
using Orvik::Memory::ChainedHashMap;
using Orvik::Memory::SharedPtr;
using Orvik::PDM::Tovix::Interop::ApplicationEventFactory;
using Orvik::PDM::Tovix::Interop::BaseInteropTypeEventFactory;
using Orvik::PDM::Tovix::Interop::IInteropTypeEventFactory;
using Orvik::PDM::Tovix::Interop::ObjectRefList;
using Orvik::PDM::Tovix::Interop::PayloadList;
using Orvik::PDM::Tovix::Interop::SipHash;
using Orvik::PDM::Tovix::Interop::TextIndex;
using Orvik::Tovix::ProviderList;

TEST(SipHash, PublishedVectors) {
  // Key 00 01 ... 0f; messages 00 01 ... (n - 1) bytes long.
  std::uint64_t k0 = 0, k1 = 0;
  for (int i = 7; i >= 0; --i) {
    k0 = k0 << 8 | static_cast<std::uint64_t>(i);
    k1 = k1 << 8 | static_cast<std::uint64_t>(i + 8);
  }
  std::string message;
  for (char c = 0; c < 15; ++c) message += c;
  auto sipHash24 = [&](std::string_view text) { return SipHash<2, 4>(k0, k1, text); };
  EXPECT_EQ(sipHash24(""), 0x726fdb47dd0e0e31ull);
  EXPECT_EQ(sipHash24(message), 0xa129ca6149be45e5ull);
}

// Every key in one probe run: only the comparison of the texts tells them
// apart.
struct CollidingHash {
  std::uint64_t operator()(std::string_view) const noexcept { return 7; }
};

TEST(TextIndex, FindsEachKeyByItsWholeTextWhenAllHashesCollide) {
  const std::vector<std::string> keys = {"", "a", "ab", "a\0b"s, "a\0c"s, "\0"s, "\0\0"s, "b", "ba", "abc"};
  TextIndex<std::size_t, CollidingHash> index;
  EXPECT_EQ(index.Find("a"), nullptr);
  // One at a time, so that the array grows under the inserted keys.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    index.Reserve(i + 1);
    index.Insert(keys[i], i);
  }
  ASSERT_EQ(index.size(), keys.size());
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::size_t* found = index.Find(keys[i]);
    ASSERT_NE(found, nullptr) << "key " << i;
    EXPECT_EQ(*found, i) << "key " << i;
  }
  for (const std::string& absent : {"c"s, "a\0"s, "abcd"s, "\0\0\0"s, "A"s}) EXPECT_EQ(index.Find(absent), nullptr);
}

// Records the payloads of each call, in call order.
class RecordingTypeFactory : public BaseInteropTypeEventFactory {
 public:
  explicit RecordingTypeFactory(std::vector<PayloadList>& calls) noexcept : calls_(calls) {}
  void CreateKindAEvents(const PayloadList& payloads, ProviderList&) override { calls_.push_back(payloads); }

 private:
  std::vector<PayloadList>& calls_;
};

using NameMap = ChainedHashMap<std::string, PayloadList, ApplicationEventFactory::StringHasher>;

struct NameCase {
  const char* label;
  std::size_t hostile;  // names "T\0<i>", all of one hash
  std::size_t plain;    // names "N<i>"
  friend std::ostream& operator<<(std::ostream& out, const NameCase& c) { return out << c.label; }
};

class TypeNameGrouping : public testing::TestWithParam<NameCase> {};

// The factory's dispatch against the map alone: the same types in the
// same order, each once, with its payloads in input order. Sizes on both
// sides of where the side index takes over, names in runs and interleaved.
TEST_P(TypeNameGrouping, DispatchesAsTheMapAloneDoes) {
  const NameCase& c = GetParam();
  std::vector<std::string> names;
  for (std::size_t i = 0; i < c.hostile; ++i) names.push_back("T\0"s + std::to_string(i));
  for (std::size_t i = 0; i < c.plain; ++i) names.push_back("N" + std::to_string(i));

  ObjectRefList refs;
  auto add = [&refs](const std::string& name) {
    refs.emplace_back();
    refs.back().type = name;
    refs.back().payload = name + "#" + std::to_string(refs.size());
  };
  // A run of each name, then every other name again, then the first third
  // backwards, and one unregistered name among them.
  for (const std::string& name : names) add(name), add(name);
  for (std::size_t i = 0; i < names.size(); i += 2) add(names[i]);
  add("T\0unregistered"s);
  for (std::size_t i = names.size() / 3; i-- > 0;) add(names[i]);

  std::vector<PayloadList> calls;
  SharedPtr<IInteropTypeEventFactory> recorder(new RecordingTypeFactory(calls));
  ApplicationEventFactory::TypeRegistry registry;
  for (const std::string& name : names) registry.Emplace(name, recorder);
  ApplicationEventFactory factory(std::move(registry));
  ProviderList providers;
  factory.CreateKindAEvents(refs, providers);

  NameMap expected;
  for (const auto& ref : refs) expected.Emplace(ref.type).first->push_back(ref.payload);
  std::vector<PayloadList> expectedCalls;
  for (const NameMap::Entry& entry : expected) {
    if (entry.key != "T\0unregistered"s) expectedCalls.push_back(entry.value);
  }
  ASSERT_EQ(calls.size(), expectedCalls.size());
  for (std::size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(calls[i], expectedCalls[i]) << "call " << i;
}

INSTANTIATE_TEST_SUITE_P(Sizes, TypeNameGrouping,
                         testing::Values(NameCase{"FewColliding", 10, 0}, NameCase{"JustLongChains", 17, 0},
                                         NameCase{"ManyColliding", 1'000, 0}, NameCase{"MixedNames", 300, 300},
                                         NameCase{"PlainNames", 0, 1'000}),
                         [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

// Where the side index takes over: at the first lookup that compares
// kLongChain keys (the (kLongChain + 1)-th name of one chain), not a name
// later. The index is the only host block the factory's grouping takes
// beyond those of the map alone (entries and bucket arrays).
struct TakeOverCase {
  const char* label;
  std::size_t names;  // "T\0<i>", each once, all in one chain
  bool indexed;
  friend std::ostream& operator<<(std::ostream& out, const TakeOverCase& c) { return out << c.label; }
};

class TypeNameIndexTakeOver : public testing::TestWithParam<TakeOverCase> {};

TEST_P(TypeNameIndexTakeOver, StartsAtTheFirstLookupThatComparesALongChain) {
  const TakeOverCase& c = GetParam();
  ObjectRefList refs;
  for (std::size_t i = 0; i < c.names; ++i) {
    refs.emplace_back();
    refs.back().type = "T\0"s + std::to_string(i);
    refs.back().payload = "{}";
  }
  const auto hostAllocations = [] {
    return Standin::GetAllocationStats(Standin::Source::HostAllocator).allocations;
  };

  std::size_t before = hostAllocations();
  {
    NameMap alone;
    for (const auto& ref : refs) alone.Emplace(ref.type).first->push_back(ref.payload);
  }
  const std::size_t mapAlone = hostAllocations() - before;

  // No type registered: nothing is dispatched, only grouped.
  ApplicationEventFactory factory{ApplicationEventFactory::TypeRegistry()};
  ProviderList providers;
  before = hostAllocations();
  factory.CreateKindAEvents(refs, providers);
  const std::size_t grouping = hostAllocations() - before;

  EXPECT_TRUE(providers.empty());
  ASSERT_GE(grouping, mapAlone);
  EXPECT_EQ(grouping > mapAlone, c.indexed) << "the map alone " << mapAlone << " host blocks, the grouping "
                                            << grouping;
}

INSTANTIATE_TEST_SUITE_P(
    Chains, TypeNameIndexTakeOver,
    testing::Values(TakeOverCase{"LongestChainWalked", Orvik::PDM::Tovix::Interop::kLongChain, false},
                    TakeOverCase{"FirstLongChain", Orvik::PDM::Tovix::Interop::kLongChain + 1, true}),
    [](const testing::TestParamInfo<TakeOverCase>& info) { return std::string(info.param.label); });

}  // namespace
