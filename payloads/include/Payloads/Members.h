// Made by payloads/generate.py from payloads/payloads.json: do not edit.
#pragma once

// The payload contracts' members, as X-macros over their C++ classes
// (Payloads/Description.h turns them into tables).

#include <array>
#include <string_view>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"

namespace Vornelink::Payloads::Contracts {

namespace BrowserInterop = Com::Morvane::Dravo::BrowserInterop;
using ObjRef = BrowserInterop::Infrastructure::Services::Core::_2014_02::InteropObjRef;
using TypedRef = BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;
using Pair = BrowserInterop::Infrastructure::Services::Pair;
using OccSelection = BrowserInterop::Solutions::Services::Selection::_2014_10::OccSelection;
using OccSelection2 = BrowserInterop::Solutions::Services::Selection::_2015_10::OccSelection;
// The contract of a member that holds no contract.
struct None;

}  // namespace Vornelink::Payloads::Contracts

namespace Vornelink::Payloads {

// A member's JSON kind.
enum class Kind { String, Strings, Object, Objects };

}  // namespace Vornelink::Payloads

// The contracts, in the order of Standin::ContractKind.
#define VORNELINK_PAYLOAD_CONTRACTS(X) X(ObjRef) X(TypedRef) X(Pair) X(OccSelection) X(OccSelection2)

// X(Contract, member, Kind, Of, required): Kind is String, Strings (a list
// of strings), Object or Objects (a list of them) of the contract Of.
#define VORNELINK_PAYLOAD_MEMBERS_ObjRef(X) \
  X(ObjRef, uid, String, None, false) \
  X(ObjRef, type, String, None, false) \
  X(ObjRef, extra, String, None, false)
#define VORNELINK_PAYLOAD_MEMBERS_TypedRef(X) \
  X(TypedRef, type, String, None, false) \
  X(TypedRef, payload, String, None, false)
#define VORNELINK_PAYLOAD_MEMBERS_Pair(X) \
  X(Pair, key, String, None, false) \
  X(Pair, value, String, None, false)
#define VORNELINK_PAYLOAD_MEMBERS_OccSelection(X) \
  X(OccSelection, occurrenceIds, Strings, None, false) \
  X(OccSelection, product, Object, ObjRef, false) \
  X(OccSelection, element, Object, ObjRef, false)
#define VORNELINK_PAYLOAD_MEMBERS_OccSelection2(X) \
  X(OccSelection2, occurrenceIds, Strings, None, false) \
  X(OccSelection2, namedRefs, Objects, Pair, false)

namespace Vornelink::Payloads {

// The reference types in the order of the plug-in's type registry, each
// with the contract its payload is read as: X("name", Contract).
#define VORNELINK_PAYLOAD_TYPES(X) X("UidObject", ObjRef) X("Occurrence", OccSelection) X("Occurrence2", OccSelection2)

inline constexpr std::array<std::string_view, 3> kTypeNames = {"UidObject", "Occurrence", "Occurrence2"};

// The keys under which an Occurrence2 payload names its objects.
inline constexpr std::array<std::string_view, 3> kNamedReferenceKeys = {"product", "ProductContextInfo", "Xel0Element"};

// The types whose references an operation ignores by design: X("operation", "type").
#define VORNELINK_PAYLOAD_IGNORED_BY_OPERATION(X) X("CreateKindAEvents", "Occurrence") X("CreateKindAEvents", "Occurrence2")

}  // namespace Vornelink::Payloads
