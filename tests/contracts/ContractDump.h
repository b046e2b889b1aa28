#pragma once

// Readable one-line forms of the contracts, zero bytes shown as \0, so that
// a table can state a whole contract as one string.

#include <algorithm>
#include <cctype>
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Payloads/Description.h"

namespace ContractTest {

using ObjRef = Vornelink::Payloads::Contracts::ObjRef;
using TypedRef = Vornelink::Payloads::Contracts::TypedRef;
using Pair = Vornelink::Payloads::Contracts::Pair;
using OccSelection1 = Vornelink::Payloads::Contracts::OccSelection;
using OccSelection2 = Vornelink::Payloads::Contracts::OccSelection2;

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

// What separates the members of a contract in its form: "=" for a pair.
template <class Contract>
inline constexpr const char* kSeparator = " ";
template <>
inline constexpr const char* kSeparator<Pair> = "=";

// Every member the payloads' description gives, in the class's declaration
// order: a string as Show gives it, an object in {}, a list of objects in [].
template <class Contract>
std::string Dump(const Contract& c) {
  std::vector<std::pair<const void*, std::string>> shown;
  Vornelink::Payloads::ForEachMember<Contract>([&](const auto& member) {
    using Member = std::remove_cvref_t<decltype(member)>;
    const auto& value = Member::In(c);
    std::string text;
    if constexpr (Member::kind == Vornelink::Payloads::Kind::Object) {
      text = "{" + Dump(value) + "}";
    } else if constexpr (Member::kind == Vornelink::Payloads::Kind::Objects) {
      text = "[";
      for (std::size_t i = 0; i < value.size(); ++i) text += (i ? "," : "") + Dump(value[i]);
      text += "]";
    } else {
      text = Show(value);
    }
    shown.emplace_back(&value, std::move(text));
  });
  std::sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return std::less<>()(a.first, b.first); });
  std::string dump;
  for (std::size_t i = 0; i < shown.size(); ++i) dump += (i ? kSeparator<Contract> : "") + shown[i].second;
  return dump;
}

// A contract whose every member holds something, to see what a read keeps:
// a string the member's initial in capitals, a list one such string or one
// filled element; in an object member, its first member begins with the
// object's own initial too, so that two objects differ.
template <class Contract>
void Fill(Contract& c) {
  Vornelink::Payloads::ForEachMember<Contract>([&](const auto& member) {
    using Member = std::remove_cvref_t<decltype(member)>;
    auto& value = Member::In(c);
    const std::string initial(1, static_cast<char>(std::toupper(static_cast<unsigned char>(member.name[0]))));
    if constexpr (Member::kind == Vornelink::Payloads::Kind::String) {
      value = initial;
    } else if constexpr (Member::kind == Vornelink::Payloads::Kind::Strings) {
      value = {initial};
    } else if constexpr (Member::kind == Vornelink::Payloads::Kind::Object) {
      Fill(value);
      Vornelink::Payloads::WithMember<typename Member::Nested>(
          std::get<0>(Vornelink::Payloads::Description<typename Member::Nested>::members).name,
          [&](const auto& first) {
            using First = std::remove_cvref_t<decltype(first)>;
            if constexpr (First::kind == Vornelink::Payloads::Kind::String) First::In(value).insert(0, initial);
          });
    } else {
      value.resize(1);
      Fill(value[0]);
    }
  });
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
