// The stand-in's contract reader (FromJsonString) alone, against RapidJSON
// reading the same payloads into the same contracts as a competent engineer
// would: in place on a copy of the text (the reader owns no copy either),
// validating UTF-8, each payload into a document whose pools start on the
// stack, members type-checked and staged so that a refused text leaves the
// contract as it was, then swapped in. Both read the members the payloads'
// description gives; an Occurrence2 payload's named-reference values are
// then read as UidObject payloads, as the plug-in reads them. Beside these,
// the stand-in's reader over exactly the payloads of the reference workloads
// (Reader/Workload/...), to set against the library's time of the same call.
//
// What RapidJSON does not do that the stand-in does: refuse integers beyond
// 64 bits, numbers beyond a double, escaped lone surrogates and nesting
// deeper than 1024 levels. None of the payloads here has any.

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include "Measure.h"
#include "Payloads.h"
#include "Payloads/Description.h"
#include "ReferenceWorkloads.h"

namespace {

namespace Contracts = Vornelink::Payloads::Contracts;
using Vornelink::Payloads::Kind;

constexpr std::size_t kPayloads = 1000;
constexpr std::uint64_t kSeed = 11;

std::vector<std::string> Texts(const VornelinkBench::ObjectRefList& refs) {
  std::vector<std::string> texts;
  for (const auto& ref : refs) texts.push_back(ref.payload);
  return texts;
}

const std::vector<std::string>& PayloadsOf(int type) {
  static const std::vector<std::string> kTexts[] = {
      Texts(VornelinkBench::UidRefs(kPayloads, kSeed)),
      Texts(VornelinkBench::OccurrenceRefs(kPayloads, VornelinkBench::Products(10), kSeed)),
      Texts(VornelinkBench::Occurrence2Refs(kPayloads, VornelinkBench::Products(10), kSeed))};
  return kTexts[type];
}

// --- RapidJSON ---------------------------------------------------------------

using Allocator = rapidjson::MemoryPoolAllocator<>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator, Allocator>;
constexpr unsigned kParseFlags = rapidjson::kParseValidateEncodingFlag;

template <class Contract>
bool Fill(const rapidjson::Value& object, Contract& target);

bool FillString(const rapidjson::Value& value, std::string& target) {
  if (!value.IsString()) return false;
  target.assign(value.GetString(), value.GetStringLength());
  return true;
}

template <class Member, class Contract>
bool FillMember(const rapidjson::Value& value, Contract& target) {
  auto& held = Member::In(target);
  if constexpr (Member::kind == Kind::String) {
    return FillString(value, held);
  } else if constexpr (Member::kind == Kind::Object) {
    return value.IsObject() && Fill(value, held);
  } else {
    if (!value.IsArray()) return false;
    std::remove_reference_t<decltype(held)> items;
    items.reserve(value.Size());
    for (const rapidjson::Value& item : value.GetArray()) {
      if constexpr (Member::kind == Kind::Strings) {
        if (!FillString(item, items.emplace_back())) return false;
      } else {
        if (!item.IsObject() || !Fill(item, items.emplace_back())) return false;
      }
    }
    held = std::move(items);
    return true;
  }
}

// Into a fresh contract: the members present, the last of a repeated name.
template <class Contract>
bool Fill(const rapidjson::Value& object, Contract& target) {
  for (const auto& field : object.GetObject()) {
    const std::string_view key(field.name.GetString(), field.name.GetStringLength());
    bool ok = true;
    Vornelink::Payloads::WithMember<Contract>(key, [&](const auto& member) {
      ok = FillMember<std::remove_cvref_t<decltype(member)>>(field.value, target);
    });
    if (!ok) return false;
  }
  return true;
}

template <class Contract>
void SwapIn(Contract& target, Contract& staged) noexcept {
  Vornelink::Payloads::ForEachMember<Contract>([&](const auto& member) {
    using Member = std::remove_cvref_t<decltype(member)>;
    if constexpr (Member::kind == Kind::Object)
      SwapIn(Member::In(target), Member::In(staged));
    else
      Member::In(target).swap(Member::In(staged));
  });
}

class RapidJsonReader {
 public:
  template <class Contract>
  bool Read(const std::string& text, Contract& target) {
    copy_.assign(text.c_str(), text.size() + 1);
    char valueBuffer[2048];
    char parseBuffer[512];
    Allocator values(valueBuffer, sizeof valueBuffer);
    Allocator stack(parseBuffer, sizeof parseBuffer);
    Document document(&values, sizeof parseBuffer, &stack);
    document.ParseInsitu<kParseFlags>(copy_.data());
    if (document.HasParseError() || !document.IsObject()) return false;
    Contract staged;
    if (!Fill(document, staged)) return false;
    SwapIn(target, staged);
    return true;
  }

 private:
  std::string copy_;
};

// --- The workloads -----------------------------------------------------------

struct StandinReader {
  template <class Contract>
  bool Read(const std::string& text, Contract& target) {
    return target.FromJsonString(text);
  }
};

template <class Contract, class Reader>
[[gnu::noinline]] std::size_t ReadAll(Reader& reader, const std::vector<std::string>& texts) {
  std::size_t read = 0;
  for (const std::string& text : texts) {
    Contract contract;
    if (!reader.Read(text, contract)) continue;
    ++read;
    if constexpr (std::is_same_v<Contract, Contracts::OccSelection2>) {
      for (const Contracts::Pair& pair : contract.namedRefs) {
        Contracts::ObjRef referenced;
        read += reader.Read(pair.value, referenced) ? 1 : 0;
      }
    }
    benchmark::DoNotOptimize(contract);
  }
  return read;
}

template <class Contract, class Reader>
void ReadTexts(benchmark::State& state, const std::vector<std::string>& texts) {
  Reader reader;
  std::size_t read = 0;
  for (auto _ : state) read = ReadAll<Contract>(reader, texts);
  if (read < texts.size()) state.SkipWithError("a payload did not read");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * texts.size()));
  state.counters["ns_per_payload"] =
      benchmark::Counter(static_cast<double>(texts.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}

template <class Contract>
void Register(const char* name, int type) {
  benchmark::RegisterBenchmark(
      (std::string("Reader/Standin/") + name).c_str(),
      [type](benchmark::State& state) { ReadTexts<Contract, StandinReader>(state, PayloadsOf(type)); })
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark(
      (std::string("Reader/RapidJsonInsitu/") + name).c_str(),
      [type](benchmark::State& state) { ReadTexts<Contract, RapidJsonReader>(state, PayloadsOf(type)); })
      ->Unit(benchmark::kMicrosecond);
}

// The payloads a workload's call of n references reads, as the library reads
// them (both lists of a selection change), so that the library's time per
// reference less this is the plug-in's own. Made on first use: the large
// inputs take a while and a filter may leave them out.
const std::vector<std::string>& WorkloadTexts(const VornelinkBench::ReferenceWorkload& workload, std::size_t n) {
  static std::map<std::string, std::vector<std::string>> made;
  const std::string key = std::string(workload.name) + "/" + std::to_string(n);
  auto slot = made.find(key);
  if (slot == made.end()) {
    const VornelinkBench::ReferenceInput input = workload.make(n, VornelinkBench::PRODUCT_COUNT);
    std::vector<std::string> texts = Texts(input.first);
    for (const auto& ref : input.second) texts.push_back(ref.payload);
    slot = made.emplace(key, std::move(texts)).first;
  }
  return slot->second;
}

// Reader/Workload/<workload>/<n>: the stand-in's reader over the payloads of
// the benchmark <workload>/<n>/Library; ns_per_payload is then per
// reference, its named references' reads included.
template <class Contract>
void RegisterWorkload(std::string_view name) {
  for (const VornelinkBench::ReferenceWorkload& workload : VornelinkBench::SIZED_WORKLOADS) {
    if (workload.name != name) continue;
    for (std::size_t n : {std::size_t{1'000}, std::size_t{100'000}}) {
      benchmark::RegisterBenchmark(
          ("Reader/Workload/" + std::string(name) + "/" + std::to_string(n)).c_str(),
          [&workload, n](benchmark::State& state) {
            ReadTexts<Contract, StandinReader>(state, WorkloadTexts(workload, n));
          })
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

}  // namespace

template <class Reader>
bool ReadOnce(int type) {
  Reader reader;
  const std::vector<std::string>& texts = PayloadsOf(type);
  const std::size_t read = type == 0   ? ReadAll<Contracts::ObjRef>(reader, texts)
                           : type == 1 ? ReadAll<Contracts::OccSelection>(reader, texts)
                                       : ReadAll<Contracts::OccSelection2>(reader, texts);
  return read >= texts.size();
}

// --once=TYPE (0 UidObject, 1 Occurrence, 2 Occurrence2), --once=TYPEr for
// RapidJSON: reads that type's payloads once and nothing else, for counting
// instructions (valgrind --tool=callgrind --toggle-collect='*ReadAll*').
int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]).starts_with("--once=")) {
    const std::string_view what = std::string_view(argv[1]).substr(7);
    const int type = what.empty() ? -1 : what[0] - '0';
    if (type < 0 || type > 2) return 2;
    PayloadsOf(type);
    return (what.ends_with("r") ? ReadOnce<RapidJsonReader>(type) : ReadOnce<StandinReader>(type)) ? 0 : 1;
  }
  VornelinkBench::FixHeapThresholds();
  VornelinkBench::LeaveSingleThreadedMode();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Register<Contracts::ObjRef>("UidObject", 0);
  Register<Contracts::OccSelection>("Occurrence", 1);
  Register<Contracts::OccSelection2>("Occurrence2", 2);
  RegisterWorkload<Contracts::ObjRef>("KindA_Uid");
  RegisterWorkload<Contracts::OccSelection>("KindC_Occurrence");
  RegisterWorkload<Contracts::OccSelection2>("KindC_Occurrence2");
  RegisterWorkload<Contracts::OccSelection2>("Selection_Occurrence2");
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
