#pragma once

// The five contracts by name, for tables of payloads: parse a text into a
// fresh contract and read back one known member.

#include <string>

#include "BrowserInterop/InteropObjRef.h"
#include "BrowserInterop/OccSelection.h"
#include "BrowserInterop/Pair.h"

namespace Robustness {

namespace Contracts {
namespace BI = Com::Morvane::Dravo::BrowserInterop;
using Ref02 = BI::Infrastructure::Services::Core::_2014_02::InteropObjRef;
using Ref10 = BI::Infrastructure::Services::Core::_2014_10::InteropObjRef;
using Pair = BI::Infrastructure::Services::Pair;
using Occ10 = BI::Solutions::Services::Selection::_2014_10::OccSelection;
using Occ15 = BI::Solutions::Services::Selection::_2015_10::OccSelection;
}  // namespace Contracts

enum class Contract { Ref02, Ref10, Pair, Occ10, Occ15 };
inline constexpr Contract kContracts[] = {Contract::Ref02, Contract::Ref10, Contract::Pair, Contract::Occ10,
                                          Contract::Occ15};

inline const char* ContractName(Contract contract) {
  switch (contract) {
    case Contract::Ref02:
      return "InteropObjRef _2014_02";
    case Contract::Ref10:
      return "InteropObjRef _2014_10";
    case Contract::Pair:
      return "Pair";
    case Contract::Occ10:
      return "OccSelection _2014_10";
    case Contract::Occ15:
      return "OccSelection _2015_10";
  }
  return "?";
}

// A valid text of the contract whose known member reads "k", open at its
// end so that further members can follow.
inline std::string OpenPayload(Contract contract) {
  switch (contract) {
    case Contract::Ref02:
      return R"({"extra":"e","uid":"k","type":"t")";
    case Contract::Ref10:
      return R"({"type":"t","payload":"k")";
    case Contract::Pair:
      return R"({"key":"x","value":"k")";
    case Contract::Occ10:
      return R"({"occurrenceIds":["k"],"product":{"uid":"p"},"element":{"uid":"e"})";
    case Contract::Occ15:
      return R"({"occurrenceIds":["k"],"namedRefs":[{"key":"product","value":"{}"}])";
  }
  return "{";
}

// Parses json into a new contract; on success known holds its known member
// (the one OpenPayload sets to "k"; the first occurrence id for selections).
inline bool Parse(Contract contract, const std::string& json, std::string* known = nullptr) {
  auto take = [known](const std::string& value) {
    if (known != nullptr) *known = value;
  };
  auto first = [](const std::vector<std::string>& ids) { return ids.empty() ? std::string("<none>") : ids.front(); };
  switch (contract) {
    case Contract::Ref02: {
      Contracts::Ref02 parsed;
      if (!parsed.FromJsonString(json)) return false;
      take(parsed.uid);
      return true;
    }
    case Contract::Ref10: {
      Contracts::Ref10 parsed;
      if (!parsed.FromJsonString(json)) return false;
      take(parsed.payload);
      return true;
    }
    case Contract::Pair: {
      Contracts::Pair parsed;
      if (!parsed.FromJsonString(json)) return false;
      take(parsed.value);
      return true;
    }
    case Contract::Occ10: {
      Contracts::Occ10 parsed;
      if (!parsed.FromJsonString(json)) return false;
      take(first(parsed.occurrenceIds));
      return true;
    }
    case Contract::Occ15: {
      Contracts::Occ15 parsed;
      if (!parsed.FromJsonString(json)) return false;
      take(first(parsed.occurrenceIds));
      return true;
    }
  }
  return false;
}

}  // namespace Robustness
