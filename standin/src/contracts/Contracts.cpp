#include "BrowserInterop/DataContract.h"

#include <simdjson.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"
#include "Payloads/Description.h"
#include "ReadLog.h"
#include "Standin/ContractReads.h"

// Contracts are read in two steps: every member present in the text is
// checked and copied into a staged value (the contract is untouched while
// this can fail), then the staged values are moved in, which cannot fail.
// A contract with every member empty, as a fresh one is, is read straight
// into its members instead and emptied again if the read fails. Members the
// text lacks keep what the contract held; unknown members are ignored; a key
// given twice counts the last time. The members are those of
// payloads/payloads.json (Payloads/Description.h).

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

namespace Contracts = Vornelink::Payloads::Contracts;
using Vornelink::Payloads::Description;
using Vornelink::Payloads::Kind;
using ObjRef = Contracts::ObjRef;
using TypedRef = Contracts::TypedRef;
using Pair = Contracts::Pair;
using OccSelection1 = Contracts::OccSelection;
using OccSelection2 = Contracts::OccSelection2;

// What a text gives a contract, member by member (payloads/payloads.json):
// a member the text has is staged (strings and lists copied, an object's
// members staged in turn); one it lacks stays empty.
template <class Contract>
struct Staged;

template <class Member>
struct StagedSlot {
  using Type = std::conditional_t<Member::kind == Kind::Object, Staged<typename Member::Nested>, typename Member::Type>;
  std::optional<Type> value;
};

template <class Contract>
struct Staged {
  using Members = std::remove_const_t<decltype(Description<Contract>::members)>;
  template <class Tuple>
  struct SlotsOf;
  template <class... Member>
  struct SlotsOf<std::tuple<Member...>> {
    using Type = std::tuple<StagedSlot<Member>...>;
  };
  typename SlotsOf<Members>::Type slots;
};

template <class Contract>
bool Stage(dom::object object, Staged<Contract>& staged);

bool StageString(dom::element value, std::optional<std::string>& slot) {
  std::string_view text;
  if (value.get_string().get(text) != simdjson::SUCCESS) return false;
  slot.emplace(text);
  return true;
}

bool StageStrings(dom::element value, std::optional<std::vector<std::string>>& slot) {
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

template <class Contract>
bool StageObject(dom::element value, std::optional<Staged<Contract>>& slot) {
  dom::object object;
  if (value.get_object().get(object) != simdjson::SUCCESS) return false;
  slot.emplace();
  return Stage(object, *slot);
}

template <class Contract>
void Apply(Contract& target, Staged<Contract>& staged) noexcept;

// Elements are new contracts, made whole as they are read.
template <class Contract>
bool StageObjects(dom::element value, std::optional<std::vector<Contract>>& slot) {
  dom::array array;
  if (value.get_array().get(array) != simdjson::SUCCESS) return false;
  std::vector<Contract> objects;
  objects.reserve(array.size());
  for (dom::element item : array) {
    dom::object object;
    if (item.get_object().get(object) != simdjson::SUCCESS) return false;
    Staged<Contract> staged;
    if (!Stage(object, staged)) return false;
    Apply(objects.emplace_back(), staged);
  }
  slot = std::move(objects);
  return true;
}

template <class Member, class Slot>
bool StageMember(dom::element value, Slot& slot) {
  if constexpr (Member::kind == Kind::String) return StageString(value, slot.value);
  else if constexpr (Member::kind == Kind::Strings) return StageStrings(value, slot.value);
  else if constexpr (Member::kind == Kind::Object) return StageObject<typename Member::Nested>(value, slot.value);
  else return StageObjects<typename Member::Nested>(value, slot.value);
}

template <class Contract>
using MembersOf = std::remove_cvref_t<decltype(Description<Contract>::members)>;

template <class Contract, std::size_t... I>
bool StageField(dom::key_value_pair field, Staged<Contract>& staged, std::index_sequence<I...>) {
  bool ok = true;
  (void)((field.key == std::get<I>(Description<Contract>::members).name &&
          (ok = StageMember<std::tuple_element_t<I, MembersOf<Contract>>>(field.value, std::get<I>(staged.slots)),
           true)) ||
         ...);
  return ok;
}

// Unknown members are ignored; a key given twice counts the last time.
template <class Contract>
bool Stage(dom::object object, Staged<Contract>& staged) {
  for (dom::key_value_pair field : object) {
    if (!StageField(field, staged, std::make_index_sequence<std::tuple_size_v<MembersOf<Contract>>>{})) return false;
  }
  return true;
}

template <class Member, class Contract, class Slot>
void ApplyMember(Contract& target, Slot& slot) noexcept {
  if (!slot.value) return;
  if constexpr (Member::kind == Kind::Object)
    Apply(Member::In(target), *slot.value);
  else
    Member::In(target) = std::move(*slot.value);
}

template <class Contract, std::size_t... I>
void ApplyMembers(Contract& target, Staged<Contract>& staged, std::index_sequence<I...>) noexcept {
  (ApplyMember<std::tuple_element_t<I, MembersOf<Contract>>>(target, std::get<I>(staged.slots)), ...);
}

template <class Contract>
void Apply(Contract& target, Staged<Contract>& staged) noexcept {
  ApplyMembers(target, staged, std::make_index_sequence<std::tuple_size_v<MembersOf<Contract>>>{});
}

// A contract whose members are all empty, as every fresh one is, is read
// straight into its members, and emptied again when the read fails, which
// leaves it as it was without staging every member first.
template <class Contract>
bool IsEmpty(const Contract& contract) noexcept {
  bool empty = true;
  Vornelink::Payloads::ForEachMember<Contract>([&](const auto& member) {
    using Member = std::remove_cvref_t<decltype(member)>;
    if constexpr (Member::kind == Kind::Object)
      empty = empty && IsEmpty(Member::In(contract));
    else
      empty = empty && Member::In(contract).empty();
  });
  return empty;
}

template <class Contract>
void Clear(Contract& contract) noexcept {
  Vornelink::Payloads::ForEachMember<Contract>([&](const auto& member) {
    using Member = std::remove_cvref_t<decltype(member)>;
    if constexpr (Member::kind == Kind::Object)
      Clear(Member::In(contract));
    else
      Member::In(contract).clear();
  });
}

template <class Contract>
bool Fill(dom::object object, Contract& target);

template <class Member, class Contract>
bool FillMember(dom::element value, Contract& target) {
  auto& held = Member::In(target);
  if constexpr (Member::kind == Kind::String) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) return false;
    held.assign(text.data(), text.size());
    return true;
  } else if constexpr (Member::kind == Kind::Object) {
    dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) return false;
    // A repeated key counts the last time, whole.
    Clear(held);
    return Fill(object, held);
  } else {
    dom::array array;
    if (value.get_array().get(array) != simdjson::SUCCESS) return false;
    held.clear();
    held.reserve(array.size());
    for (dom::element item : array) {
      if constexpr (Member::kind == Kind::Strings) {
        std::string_view text;
        if (item.get_string().get(text) != simdjson::SUCCESS) return false;
        held.emplace_back(text);
      } else {
        dom::object object;
        if (item.get_object().get(object) != simdjson::SUCCESS) return false;
        if (!Fill(object, held.emplace_back())) return false;
      }
    }
    return true;
  }
}

template <class Contract, std::size_t... I>
bool FillField(dom::key_value_pair field, Contract& target, std::index_sequence<I...>) {
  bool ok = true;
  (void)((field.key == std::get<I>(Description<Contract>::members).name &&
          (ok = FillMember<std::tuple_element_t<I, MembersOf<Contract>>>(field.value, target), true)) ||
         ...);
  return ok;
}

template <class Contract>
bool Fill(dom::object object, Contract& target) {
  for (dom::key_value_pair field : object) {
    if (!FillField(field, target, std::make_index_sequence<std::tuple_size_v<MembersOf<Contract>>>{})) return false;
  }
  return true;
}

template <class Contract>
bool ReadContract(dom::object object, DataContract& target) {
  Contract& contract = static_cast<Contract&>(target);
  if (IsEmpty(contract)) {
    bool ok = false;
    try {
      ok = Fill(object, contract);
    } catch (...) {
      Clear(contract);
      throw;
    }
    if (!ok) Clear(contract);
    return ok;
  }
  Staged<Contract> staged;
  if (!Stage(object, staged)) return false;
  Apply(contract, staged);
  return true;
}

constexpr ContractReader kObjRefReader{&ReadContract<ObjRef>, Standin::ContractKind::ObjRef};
constexpr ContractReader kTypedRefReader{&ReadContract<TypedRef>, Standin::ContractKind::TypedRef};
constexpr ContractReader kPairReader{&ReadContract<Pair>, Standin::ContractKind::Pair};
constexpr ContractReader kOccSelection1Reader{&ReadContract<OccSelection1>, Standin::ContractKind::OccSelection};
constexpr ContractReader kOccSelection2Reader{&ReadContract<OccSelection2>, Standin::ContractKind::OccSelection2};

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
