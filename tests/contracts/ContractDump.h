/*
 * Turns contracts into strings to compare and makes contracts that start out filled. The Dump
 * overloads build on Show, and those for the larger contracts reuse the ones for their parts; Fill
 * is layered the same way and Filled picks the overload by type.
 */
#pragma once

// Readable one-line forms of the contracts, zero bytes shown as \0, so that
// a table can state a whole contract as one string.

#include <string>
#include <vector>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"

namespace ContractTest {

namespace Core = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core;
namespace Selection = Com::Morvane::Dravo::BrowserInterop::Solutions::Services::Selection;
using ObjRef = Core::_2014_02::InteropObjRef;
using TypedRef = Core::_2014_10::InteropObjRef;
using Pair = Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Pair;
using OccSelection1 = Selection::_2014_10::OccSelection;
using OccSelection2 = Selection::_2015_10::OccSelection;

// Walks the string's full length, so text after a zero byte still shows, and the quotes make an
// empty string visible as ''.
inline std::string Show(const std::string& text) {
  std::string shown = "'";
  for (char c : text) {
    if (c == '\0') {
      shown += "\\0";
    } else {
      shown += c;
    }
  }
  return shown + "'";
}

inline std::string Show(const std::vector<std::string>& list) {
  std::string shown = "[";
  for (std::size_t i = 0; i < list.size(); ++i) shown += (i ? "," : "") + Show(list[i]);
  return shown + "]";
}

inline std::string Dump(const ObjRef& c) { return Show(c.extra) + " " + Show(c.uid) + " " + Show(c.type); }
inline std::string Dump(const TypedRef& c) { return Show(c.type) + " " + Show(c.payload); }
inline std::string Dump(const Pair& c) { return Show(c.key) + "=" + Show(c.value); }
// A filled one reads ['O'] {'E' 'PU' 'T'} {'E' 'EU' 'T'}.
inline std::string Dump(const OccSelection1& c) {
  return Show(c.occurrenceIds) + " {" + Dump(c.product) + "} {" + Dump(c.element) + "}";
}
inline std::string Dump(const OccSelection2& c) {
  std::string shown = Show(c.occurrenceIds) + " [";
  for (std::size_t i = 0; i < c.namedRefs.size(); ++i) shown += (i ? "," : "") + Dump(c.namedRefs[i]);
  return shown + "]";
}

// A contract whose every member holds something, to see what a read keeps.
inline void Fill(ObjRef& c) {
  c.extra = "E";
  c.uid = "U";
  c.type = "T";
}
inline void Fill(TypedRef& c) {
  c.type = "T";
  c.payload = "P";
}
inline void Fill(Pair& c) {
  c.key = "K";
  c.value = "V";
}
inline void Fill(OccSelection1& c) {
  c.occurrenceIds = {"O"};
  Fill(c.product);
  // Replaces the "U" that Fill gives every ObjRef, so that a product and an element that changed
  // places can be told apart.
  c.product.uid = "PU";
  Fill(c.element);
  c.element.uid = "EU";
}
inline void Fill(OccSelection2& c) {
  c.occurrenceIds = {"O"};
  c.namedRefs.resize(1);
  Fill(c.namedRefs[0]);
}

// The overloads of Fill must stand above this template: argument-dependent lookup searches the
// contracts' own namespaces, not this one.
template <class Contract>
Contract Filled() {
  Contract c;
  Fill(c);
  return c;
}

}  // namespace ContractTest
