// Reads the input as each of the five contracts. Whether a text is read
// does not depend on what the contract held; a refused text leaves the
// contract as it was; a contract that was read copies, and assigns to
// itself, without change.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"
#include "FuzzCheck.h"

namespace {

namespace BI = Com::Morvane::Dravo::BrowserInterop;
using Ref02 = BI::Infrastructure::Services::Core::_2014_02::InteropObjRef;
using Ref10 = BI::Infrastructure::Services::Core::_2014_10::InteropObjRef;
using Pair = BI::Infrastructure::Services::Pair;
using Occ10 = BI::Solutions::Services::Selection::_2014_10::OccSelection;
using Occ15 = BI::Solutions::Services::Selection::_2015_10::OccSelection;

bool Same(const Ref02& a, const Ref02& b) { return a.extra == b.extra && a.uid == b.uid && a.type == b.type; }
bool Same(const Ref10& a, const Ref10& b) { return a.type == b.type && a.payload == b.payload; }
bool Same(const Pair& a, const Pair& b) { return a.key == b.key && a.value == b.value; }
bool Same(const Occ10& a, const Occ10& b) {
  return a.occurrenceIds == b.occurrenceIds && Same(a.product, b.product) && Same(a.element, b.element);
}
bool Same(const Occ15& a, const Occ15& b) {
  if (a.occurrenceIds != b.occurrenceIds || a.namedRefs.size() != b.namedRefs.size()) return false;
  for (std::size_t i = 0; i < a.namedRefs.size(); ++i) {
    if (!Same(a.namedRefs[i], b.namedRefs[i])) return false;
  }
  return true;
}

// Values a read must replace or, when it fails, keep.
void Fill(Ref02& c) {
  c.extra = "before-extra";
  c.uid = std::string("before\0uid", 10);
  c.type = "before-type";
}
void Fill(Ref10& c) {
  c.type = "before-type";
  c.payload = "{}";
}
void Fill(Pair& c) {
  c.key = "before-key";
  c.value = "before-value";
}
void Fill(Occ10& c) {
  c.occurrenceIds = {"o1", "o2"};
  Fill(c.product);
  Fill(c.element);
}
void Fill(Occ15& c) {
  c.occurrenceIds = {"o1"};
  c.namedRefs.resize(2);
  Fill(c.namedRefs[0]);
  Fill(c.namedRefs[1]);
}

template <class Contract>
void Exercise(const std::string& text) {
  Contract fresh;
  const bool read = fresh.FromJsonString(text);

  // The answer does not depend on what the contract held before.
  Contract filled;
  Fill(filled);
  const Contract before(filled);
  FUZZ_CHECK(filled.FromJsonString(text) == read);
  if (!read) {
    FUZZ_CHECK(Same(filled, before));
    return;
  }
  Contract copy;
  Fill(copy);
  copy = fresh;
  FUZZ_CHECK(Same(copy, fresh));
  const Contract& alias = copy;
  copy = alias;
  FUZZ_CHECK(Same(copy, fresh));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Exercise<Ref02>(text);
  Exercise<Ref10>(text);
  Exercise<Pair>(text);
  Exercise<Occ10>(text);
  Exercise<Occ15>(text);
  return 0;
}
