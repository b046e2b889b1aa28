#include "Reads.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <limits>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "BrowserInterop/InteropObjRef.h"
#include "PluginRules.h"

namespace VornelinkHost {

namespace {

namespace Core = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core;
using Standin::ContractKind;
using Standin::ContractRead;

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The three types the contracts library names, in the order a person reads
// them, with the contract each one's payloads are read as.
enum Known : std::size_t { kUid, kOccurrence, kOccurrence2, kKnownCount };
static_assert(kKnownCount == PluginRules::kPayloadCount &&
              kUid == static_cast<std::size_t>(PluginRules::Payload::UidObject) &&
              kOccurrence2 == static_cast<std::size_t>(PluginRules::Payload::Occurrence2));
constexpr std::array<ContractKind, kKnownCount> kContractOf = {ContractKind::ObjRef, ContractKind::OccSelection,
                                                               ContractKind::OccSelection2};

const std::array<std::string, kKnownCount>& KnownTypes() {
  static const std::array<std::string, kKnownCount> names = {
      Core::_2014_10::InteropObjRef::UID_TYPE(), Core::_2014_10::InteropObjRef::OCCURRENCE_TYPE(),
      Core::_2014_10::InteropObjRef::OCCURRENCE2_TYPE()};
  return names;
}

std::size_t KnownOf(ContractKind kind) noexcept {
  for (std::size_t k = 0; k < kKnownCount; ++k)
    if (kContractOf[k] == kind) return k;
  return kKnownCount;
}

// What the plug-in reads of a type, by operation.
bool ReadsType(Operation op, std::size_t known) noexcept {
  return PluginRules::ReadsPayload(OperationName(op), static_cast<PluginRules::Payload>(known));
}

std::uint32_t Clamped(std::size_t size) noexcept {
  return static_cast<std::uint32_t>(std::min<std::size_t>(size, std::numeric_limits<std::uint32_t>::max()));
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lowered;
}

std::size_t EditDistance(std::string_view a, std::string_view b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The known type a misspelt name most likely meant: letter case is ignored,
// then the fewest edits win, the first known type on a tie; none when even
// that one is more than a third of its letters (and more than two) away.
std::string_view Closest(std::string_view type) {
  const std::string lowered = Lowered(type);
  std::string_view best;
  std::size_t bestDistance = std::numeric_limits<std::size_t>::max();
  for (const std::string& known : KnownTypes()) {
    const std::size_t distance = EditDistance(lowered, Lowered(known));
    if (distance < bestDistance && (distance <= 2 || distance * 3 <= known.size())) {
      best = known;
      bestDistance = distance;
    }
  }
  return best == type ? std::string_view() : best;
}

}  // namespace

// A read of a payload as the walk hands it over: the record, the reference
// it is tied to, and the reads of its named references that follow it.
struct CallReads::TopRead {
  std::size_t record;
  bool tied;
  RefAt at;
  std::size_t type;  // into types_, when tied
  std::size_t pairCount;
  std::span<const std::string> keys;  // the named references' keys, understood or not
};

CallReads::CallReads(Operation op, const Orvik::PDM::Tovix::Interop::ObjectRefList& first,
                     const Orvik::PDM::Tovix::Interop::ObjectRefList& second)
    : op_(op) {
  std::fill(std::begin(known_), std::end(known_), kNone);
  const Orvik::PDM::Tovix::Interop::ObjectRefList* lists[2] = {&first, &second};
  // Each type name's index in types_, the names seen in the lists, which
  // outlive this constructor.
  std::unordered_map<std::string_view, std::uint32_t> indexOf;
  for (std::size_t list = 0; list < 2; ++list) {
    typeOf_[list].reserve(lists[list]->size());
    sizeOf_[list].reserve(lists[list]->size());
    std::uint32_t last = kNone;
    for (const auto& ref : *lists[list]) {
      // Runs of one type are the rule; look further only when it changes.
      if (last == kNone || types_[last] != ref.type) {
        const auto [slot, added] = indexOf.try_emplace(ref.type, static_cast<std::uint32_t>(types_.size()));
        if (added) types_.push_back(ref.type);
        last = slot->second;
      }
      typeOf_[list].push_back(last);
      sizeOf_[list].push_back(Clamped(ref.payload.size()));
    }
  }
  for (std::size_t k = 0; k < kKnownCount; ++k) {
    const auto found = indexOf.find(KnownTypes()[k]);
    if (found != indexOf.end()) known_[k] = found->second;
  }
}

template <class Visit>
void CallReads::Walk(Visit visit) const {
  const std::vector<ContractRead>& reads = records_.reads;
  std::size_t next = 0;
  bool visited[kKnownCount] = {};
  // Each type's payloads, as long as the reads fit the grouping.
  while (next < reads.size()) {
    const std::size_t known = KnownOf(reads[next].contract);
    if (known == kKnownCount || visited[known] || known_[known] == kNone || !ReadsType(op_, known)) break;
    visited[known] = true;
    const std::uint32_t type = known_[known];
    bool fits = true;
    for (std::size_t list = 0; list < 2 && fits; ++list) {
      for (std::size_t index = 0; index < typeOf_[list].size() && fits; ++index) {
        if (typeOf_[list][index] != type) continue;
        if (next >= reads.size() || reads[next].contract != kContractOf[known] ||
            reads[next].size != sizeOf_[list][index]) {
          fits = false;
          break;
        }
        TopRead top{next, true, RefAt{list, index}, type, 0, records_.Keys(reads[next])};
        ++next;
        for (const std::string& key : top.keys) {
          if (!PluginRules::IsNamedReferenceKey(key)) continue;
          if (next + top.pairCount >= reads.size() || reads[next + top.pairCount].contract != ContractKind::ObjRef) {
            fits = false;
            break;
          }
          ++top.pairCount;
        }
        if (!fits) {
          top.pairCount = 0;
          visit(top);
          break;
        }
        next += top.pairCount;
        visit(top);
      }
    }
    if (!fits) break;
  }
  // What does not fit is still listed.
  for (; next < reads.size(); ++next) visit(TopRead{next, false, RefAt{}, 0, 0, {}});
}

std::string_view CallReads::ListName(std::size_t list) const {
  static constexpr const char* kListNames[2][2] = {{"objects", "objects"}, {"first", "second"}};
  return kListNames[op_ == Operation::CreateSelectionEvents ? 1 : 0][list];
}

void CallReads::WriteRefAt(JsonWriter& out, const RefAt& at) const {
  out.BeginObject();
  out.Key("list");
  out.String(ListName(at.list));
  out.Key("ref");
  out.Unsigned(at.index);
  out.EndObject();
}

void CallReads::Write(JsonWriter& out, bool everyRead) const {
  std::vector<bool> touched(types_.size());
  std::vector<RefAt> leftOut;
  out.Key("reads");
  out.BeginArray();
  WriteReads(out, everyRead, touched, leftOut);
  out.EndArray();
  out.Key("notes");
  out.BeginArray();
  WriteUntouched(out, touched);
  if (!leftOut.empty()) WriteLeftOut(out, std::move(leftOut));
  out.EndArray();
}

void CallReads::WriteReads(JsonWriter& out, bool everyRead, std::vector<bool>& touched,
                           std::vector<RefAt>& leftOut) const {
  const std::vector<ContractRead>& reads = records_.reads;
  Walk([&](const TopRead& top) {
    const ContractRead& read = reads[top.record];
    const std::size_t known = KnownOf(read.contract);
    if (top.tied)
      touched[top.type] = true;
    else if (known != kKnownCount && known_[known] != kNone)
      touched[known_[known]] = true;

    // The entry's product, as the plug-in fills it: the last "product" pair
    // read leaves it as it stands.
    if (top.tied && read.ok && op_ == Operation::CreateSelectionEvents) {
      bool productEmpty = read.contract == ContractKind::OccSelection ? read.uidEmpty : true;
      std::size_t pair = 0;
      for (const std::string& key : top.keys) {
        if (!PluginRules::IsNamedReferenceKey(key)) continue;
        if (pair == top.pairCount) break;
        if (key == PluginRules::kProductKey) productEmpty = reads[top.record + 1 + pair].uidEmpty;
        ++pair;
      }
      if (productEmpty && read.contract != ContractKind::ObjRef) leftOut.push_back(top.at);
    }

    bool pairFailed = false;
    for (std::size_t pair = 0; pair < top.pairCount; ++pair) pairFailed |= !reads[top.record + 1 + pair].ok;
    if (!everyRead && read.ok && !pairFailed) return;

    WriteRead(out, top, everyRead, pairFailed);
  });
}

void CallReads::WriteRead(JsonWriter& out, const TopRead& top, bool everyRead, bool pairFailed) const {
  const std::vector<ContractRead>& reads = records_.reads;
  const ContractRead& read = reads[top.record];
  const std::size_t known = KnownOf(read.contract);
  out.BeginObject();
  if (top.tied) {
    out.Key("list");
    out.String(ListName(top.at.list));
    out.Key("ref");
    out.Unsigned(top.at.index);
  }
  out.Key("contract");
  out.String(known != kKnownCount ? std::string_view(KnownTypes()[known]) : Standin::ContractName(read.contract));
  out.Key("ok");
  out.Bool(read.ok);
  if (!read.ok) {
    out.Key("why");
    out.String(records_.Why(read));
  }
  if (top.pairCount > 0 && (everyRead || pairFailed)) {
    out.Key("pairs");
    out.BeginArray();
    std::size_t pair = 0;
    for (const std::string& key : top.keys) {
      if (!PluginRules::IsNamedReferenceKey(key)) continue;
      const ContractRead& value = reads[top.record + 1 + pair++];
      if (!everyRead && value.ok) continue;
      out.BeginObject();
      out.Key("key");
      out.String(key);
      out.Key("ok");
      out.Bool(value.ok);
      if (!value.ok) {
        out.Key("why");
        out.String(records_.Why(value));
      }
      out.EndObject();
    }
    out.EndArray();
  }
  out.EndObject();
}

// The notes of the types that no read touched.
void CallReads::WriteUntouched(JsonWriter& out, const std::vector<bool>& touched) const {
  // The references of each type that no read touched, in list order,
  // gathered in one pass however many types there are: refsOf[start[t]]
  // to refsOf[start[t + 1]] are type t's.
  std::vector<std::size_t> start(types_.size() + 1, 0);
  for (std::size_t list = 0; list < 2; ++list)
    for (const std::uint32_t type : typeOf_[list])
      if (!touched[type]) ++start[type + 1];
  for (std::size_t type = 0; type < types_.size(); ++type) start[type + 1] += start[type];
  std::vector<RefAt> refsOf(start.back());
  {
    std::vector<std::size_t> next(start.begin(), start.end() - 1);
    for (std::size_t list = 0; list < 2; ++list)
      for (std::size_t index = 0; index < typeOf_[list].size(); ++index)
        if (const std::uint32_t type = typeOf_[list][index]; !touched[type]) refsOf[next[type]++] = RefAt{list, index};
  }
  const auto writeRefs = [&](std::size_t type) {
    out.Key("refs");
    out.BeginArray();
    for (std::size_t i = start[type]; i < start[type + 1]; ++i) WriteRefAt(out, refsOf[i]);
    out.EndArray();
  };

  for (std::size_t type = 0; type < types_.size(); ++type) {
    if (touched[type]) continue;
    const std::size_t known = std::find(known_, known_ + kKnownCount, type) - known_;
    const bool ignored = known != kKnownCount && !ReadsType(op_, known);
    const std::string& name = types_[type];
    out.BeginObject();
    out.Key("kind");
    out.String(ignored ? "ignored-by-operation" : "unknown-type");
    std::string text;
    std::string_view closest;
    if (ignored) {
      text = std::string(OperationName(op_)) + " ignores references of type '" + name + "' by design";
    } else {
      closest = Closest(name);
      text = "no payload of type '" + name + "' was read; known types: " + KnownTypes()[kUid] + ", " +
             KnownTypes()[kOccurrence] + ", " + KnownTypes()[kOccurrence2];
      if (!closest.empty()) text += "; closest: " + std::string(closest);
    }
    out.Key("text");
    out.String(text);
    out.Key("type");
    out.String(name);
    writeRefs(type);
    if (!closest.empty()) {
      out.Key("closest");
      out.String(closest);
    }
    out.EndObject();
  }
}

// The note of the selection entries that name no product.
void CallReads::WriteLeftOut(JsonWriter& out, std::vector<RefAt> leftOut) const {
  std::sort(leftOut.begin(), leftOut.end(),
            [](const RefAt& a, const RefAt& b) { return std::pair(a.list, a.index) < std::pair(b.list, b.index); });
  // The first few by name; "refs" holds them all.
  constexpr std::size_t kNamed = 5;
  const auto refName = [&](const RefAt& at) {
    return std::string(ListName(at.list)) + '[' + std::to_string(at.index) + ']';
  };
  std::string text;
  if (leftOut.size() == 1) {
    text = "selection entry of reference " + refName(leftOut[0]) +
           " names no product UID and is left out of every group";
  } else {
    text = "selection entries of references ";
    const std::size_t named = leftOut.size() <= kNamed + 1 ? leftOut.size() - 1 : kNamed;
    for (std::size_t i = 0; i < named; ++i) text += (i > 0 ? ", " : "") + refName(leftOut[i]);
    text += named + 1 == leftOut.size() ? " and " + refName(leftOut.back())
                                        : " and " + std::to_string(leftOut.size() - named) + " more";
    text += " name no product UID and are left out of every group";
  }
  out.BeginObject();
  out.Key("kind");
  out.String("left-out-of-groups");
  out.Key("text");
  out.String(text);
  out.Key("refs");
  out.BeginArray();
  for (const RefAt& at : leftOut) WriteRefAt(out, at);
  out.EndArray();
  out.EndObject();
}

}  // namespace VornelinkHost
