#include "BrowserInterop/DataContract.h"

#include <simdjson.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"
#include "ReadLog.h"
#include "Standin/ContractReads.h"

// Contracts are read in two steps: every member present in the text is
// checked and copied into a staged value (the contract is untouched while
// this can fail), then the staged values are swapped in, which cannot fail.
// Members the text lacks keep what the contract held; unknown members are
// ignored; a key given twice counts the last time.

namespace Com::Morvane::Dravo::BrowserInterop {

namespace {

namespace dom = simdjson::dom;
using Infrastructure::Interop::DataContract;

// How one contract class reads its members: the state every contract keeps,
// opaque to the host's declaration of DataContract.
class ContractReader {
 public:
  using ReadFunction = bool (*)(dom::object, DataContract&);

  constexpr ContractReader(ReadFunction read, Standin::ContractKind kind) noexcept : read_(read), kind_(kind) {}

  // False when a member has the wrong JSON type; target is then unchanged.
  bool Read(dom::object object, DataContract& target) const { return read_(object, target); }
  // What the stand-in's record of reads calls the contract.
  Standin::ContractKind Kind() const noexcept { return kind_; }

 private:
  ReadFunction read_;
  Standin::ContractKind kind_;
};

using ObjRef = Infrastructure::Services::Core::_2014_02::InteropObjRef;
using TypedRef = Infrastructure::Services::Core::_2014_10::InteropObjRef;
using Infrastructure::Services::Pair;
using OccSelection1 = Solutions::Services::Selection::_2014_10::OccSelection;
using OccSelection2 = Solutions::Services::Selection::_2015_10::OccSelection;

using StagedString = std::optional<std::string>;
using StagedStrings = std::optional<std::vector<std::string>>;

bool StageString(dom::element value, StagedString& slot) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  slot.emplace(text);
  return true;
}

bool StageStrings(dom::element value, StagedStrings& slot) {
  dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return false;
  std::vector<std::string> strings;
  strings.reserve(array.size());
  for (dom::element item : array) {
    std::string_view text;
    if (item.get_string().get(text) != simdjson::SUCCESS) return false;
    strings.emplace_back(text);
  }
  slot = std::move(strings);
  return true;
}

template <class T>
void Apply(T& target, std::optional<T>& staged) noexcept {
  if (staged) target = std::move(*staged);
}

// InteropObjRef _2014_02: {"extra", "uid", "type"}.
struct StagedObjRef {
  StagedString extra, uid, type;
};

bool Stage(dom::object object, StagedObjRef& staged) {
  for (dom::key_value_pair field : object) {
    StagedString* slot = field.key == "extra" ? &staged.extra
                         : field.key == "uid" ? &staged.uid
                         : field.key == "type" ? &staged.type
                                               : nullptr;
    if (slot != nullptr && !StageString(field.value, *slot)) return false;
  }
  return true;
}

void Apply(ObjRef& target, StagedObjRef& staged) noexcept {
  Apply(target.extra, staged.extra);
  Apply(target.uid, staged.uid);
  Apply(target.type, staged.type);
}

bool StageObjRef(dom::element value, std::optional<StagedObjRef>& slot) {
  dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  slot.emplace();
  return Stage(object, *slot);
}

// Two string members: InteropObjRef _2014_10 {"type", "payload"} and Pair
// {"key", "value"}.
template <class Contract>
struct StagedTwoStrings;

template <>
struct StagedTwoStrings<TypedRef> {
  static constexpr std::string_view kFirst = "type", kSecond = "payload";
  static std::string& First(TypedRef& c) noexcept { return c.type; }
  static std::string& Second(TypedRef& c) noexcept { return c.payload; }
  StagedString first, second;
};

template <>
struct StagedTwoStrings<Pair> {
  static constexpr std::string_view kFirst = "key", kSecond = "value";
  static std::string& First(Pair& c) noexcept { return c.key; }
  static std::string& Second(Pair& c) noexcept { return c.value; }
  StagedString first, second;
};

template <class Contract>
bool Stage(dom::object object, StagedTwoStrings<Contract>& staged) {
  using Staged = StagedTwoStrings<Contract>;
  for (dom::key_value_pair field : object) {
    StagedString* slot = field.key == Staged::kFirst    ? &staged.first
                         : field.key == Staged::kSecond ? &staged.second
                                                        : nullptr;
    if (slot != nullptr && !StageString(field.value, *slot)) return false;
  }
  return true;
}

template <class Contract>
void Apply(Contract& target, StagedTwoStrings<Contract>& staged) noexcept {
  Apply(StagedTwoStrings<Contract>::First(target), staged.first);
  Apply(StagedTwoStrings<Contract>::Second(target), staged.second);
}

// OccSelection _2014_10: {"occurrenceIds": [string], "product": {...}, "element": {...}}.
struct StagedOccSelection1 {
  StagedStrings occurrenceIds;
  std::optional<StagedObjRef> product, element;
};

bool Stage(dom::object object, StagedOccSelection1& staged) {
  for (dom::key_value_pair field : object) {
    if (field.key == "occurrenceIds") {
      if (!StageStrings(field.value, staged.occurrenceIds)) return false;
    } else if (field.key == "product") {
      if (!StageObjRef(field.value, staged.product)) return false;
    } else if (field.key == "element") {
      if (!StageObjRef(field.value, staged.element)) return false;
    }
  }
  return true;
}

void Apply(OccSelection1& target, StagedOccSelection1& staged) noexcept {
  Apply(target.occurrenceIds, staged.occurrenceIds);
  if (staged.product) Apply(target.product, *staged.product);
  if (staged.element) Apply(target.element, *staged.element);
}

// OccSelection _2015_10: {"occurrenceIds": [string], "namedRefs": [{"key", "value"}]}.
// A value stays JSON text; it is not parsed here.
struct StagedOccSelection2 {
  StagedStrings occurrenceIds;
  std::optional<std::vector<Pair>> namedRefs;
};

bool StagePairs(dom::element value, std::optional<std::vector<Pair>>& slot) {
  dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return false;
  std::vector<Pair> pairs;
  pairs.reserve(array.size());
  for (dom::element item : array) {
    dom::object object;
    if (item.get_object().get(object) != simdjson::SUCCESS) return false;
    StagedTwoStrings<Pair> staged;
    if (!Stage(object, staged)) return false;
    Apply(pairs.emplace_back(), staged);
  }
  slot = std::move(pairs);
  return true;
}

bool Stage(dom::object object, StagedOccSelection2& staged) {
  for (dom::key_value_pair field : object) {
    if (field.key == "occurrenceIds") {
      if (!StageStrings(field.value, staged.occurrenceIds)) return false;
    } else if (field.key == "namedRefs") {
      if (!StagePairs(field.value, staged.namedRefs)) return false;
    }
  }
  return true;
}

void Apply(OccSelection2& target, StagedOccSelection2& staged) noexcept {
  Apply(target.occurrenceIds, staged.occurrenceIds);
  Apply(target.namedRefs, staged.namedRefs);
}

template <class Contract, class Staged>
bool ReadContract(dom::object object, DataContract& target) {
  Staged staged;
  if (!Stage(object, staged)) return false;
  Apply(static_cast<Contract&>(target), staged);
  return true;
}

constexpr ContractReader kObjRefReader{&ReadContract<ObjRef, StagedObjRef>, Standin::ContractKind::ObjRef};
constexpr ContractReader kTypedRefReader{&ReadContract<TypedRef, StagedTwoStrings<TypedRef>>,
                                         Standin::ContractKind::TypedRef};
constexpr ContractReader kPairReader{&ReadContract<Pair, StagedTwoStrings<Pair>>, Standin::ContractKind::Pair};
constexpr ContractReader kOccSelection1Reader{&ReadContract<OccSelection1, StagedOccSelection1>,
                                              Standin::ContractKind::OccSelection};
constexpr ContractReader kOccSelection2Reader{&ReadContract<OccSelection2, StagedOccSelection2>,
                                              Standin::ContractKind::OccSelection2};

// Documents above this size leave no buffers behind on their thread.
constexpr std::size_t kKeptDocumentSize = std::size_t{1} << 20;

// One parser and one padded copy of the text per thread, reused between
// calls.
struct ThreadParser {
  dom::parser parser;
  std::unique_ptr<char[]> buffer;
  std::size_t capacity = 0;

  // The text followed by the parser's padding, zeroed.
  const char* Pad(const std::string& json) {
    const std::size_t needed = json.size() + simdjson::SIMDJSON_PADDING;
    if (needed > capacity) {
      buffer.reset();
      capacity = 0;
      buffer.reset(new char[needed]);
      capacity = needed;
    }
    std::memcpy(buffer.get(), json.data(), json.size());
    std::memset(buffer.get() + json.size(), 0, simdjson::SIMDJSON_PADDING);
    return buffer.get();
  }

  void Release() noexcept {
    parser = dom::parser();
    buffer.reset();
    capacity = 0;
  }
};

thread_local ThreadParser threadParser;

// Frees the thread's buffers after a large document, however the read ends.
class ReleaseAfterLarge {
 public:
  explicit ReleaseAfterLarge(std::size_t size) noexcept : large_(size > kKeptDocumentSize) {}
  ~ReleaseAfterLarge() {
    if (large_) threadParser.Release();
  }
  ReleaseAfterLarge(const ReleaseAfterLarge&) = delete;
  ReleaseAfterLarge& operator=(const ReleaseAfterLarge&) = delete;

 private:
  bool large_;
};

bool ReadText(const ContractReader& reader, const std::string& json, DataContract& target) {
  ReleaseAfterLarge release(json.size());
  const char* text = threadParser.Pad(json);
  dom::element root;
  const simdjson::error_code error = threadParser.parser.parse(text, json.size(), false).get(root);
  if (error == simdjson::MEMALLOC) throw std::bad_alloc();
  if (error != simdjson::SUCCESS) return false;
  dom::object object;
  if (root.get_object().get(object) != simdjson::SUCCESS) return false;
  return reader.Read(object, target);
}

}  // namespace

namespace Infrastructure::Interop {

DataContract::DataContract(const void* libraryState) noexcept : libraryState_(libraryState) {}
DataContract::DataContract(const DataContract& other) noexcept : libraryState_(other.libraryState_) {}
DataContract::~DataContract() = default;

// The reader belongs to the derived class, which assignment does not change.
DataContract& DataContract::operator=(const DataContract&) { return *this; }

// The whole text is validated (structure, UTF-8, escapes, nesting depth)
// before any member is read. Numbers outside the double range and integers
// beyond 64 bits count as invalid. A failed allocation throws.
bool DataContract::FromJsonString(const std::string& json) {
  const ContractReader& reader = *static_cast<const ContractReader*>(libraryState_);
  if (!Standin::Internal::RecordingReads()) return ReadText(reader, json, *this);
  Standin::Internal::PendingRead pending(reader.Kind(), json);
  const bool ok = ReadText(reader, json, *this);
  pending.Finish(ok, *this);
  return ok;
}

}  // namespace Infrastructure::Interop

namespace Infrastructure::Services::Core::_2014_02 {

InteropObjRef::InteropObjRef() : DataContract(&kObjRefReader) {}
InteropObjRef::InteropObjRef(const InteropObjRef& other)
    : DataContract(other), extra(other.extra), uid(other.uid), type(other.type) {}

}  // namespace Infrastructure::Services::Core::_2014_02

namespace Infrastructure::Services::Core::_2014_10 {

InteropObjRef::InteropObjRef() : DataContract(&kTypedRefReader) {}
InteropObjRef::InteropObjRef(const InteropObjRef& other)
    : DataContract(other), type(other.type), payload(other.payload) {}

// The names the web client gives the three types; the order in which the
// plug-in visits them follows from their hashes.
const std::string InteropObjRef::UID_TYPE() { return "UidObject"; }
const std::string InteropObjRef::OCCURRENCE_TYPE() { return "Occurrence"; }
const std::string InteropObjRef::OCCURRENCE2_TYPE() { return "Occurrence2"; }

}  // namespace Infrastructure::Services::Core::_2014_10

namespace Infrastructure::Services {

Pair::Pair() : DataContract(&kPairReader) {}
Pair::Pair(const Pair& other) : DataContract(other), key(other.key), value(other.value) {}

}  // namespace Infrastructure::Services

namespace Solutions::Services::Selection::_2014_10 {

OccSelection::OccSelection() : DataContract(&kOccSelection1Reader) {}
OccSelection::OccSelection(const OccSelection& other)
    : DataContract(other), occurrenceIds(other.occurrenceIds), product(other.product), element(other.element) {}

}  // namespace Solutions::Services::Selection::_2014_10

namespace Solutions::Services::Selection::_2015_10 {

OccSelection::OccSelection() : DataContract(&kOccSelection2Reader) {}
OccSelection::OccSelection(const OccSelection& other)
    : DataContract(other), occurrenceIds(other.occurrenceIds), namedRefs(other.namedRefs) {}

}  // namespace Solutions::Services::Selection::_2015_10

}  // namespace Com::Morvane::Dravo::BrowserInterop
