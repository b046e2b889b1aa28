#pragma once

// The payload contracts' members (Payloads/Members.h, made from
// payloads/payloads.json) as compile-time tables over the C++ classes, and
// the check that the description and the classes agree both ways: a
// described member the class lacks does not compile, a class member the
// description lacks changes the class's size.

#include <cstddef>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "Payloads/Members.h"

namespace Vornelink::Payloads {

// The C++ type that holds a member of kind K (of the contract Of).
template <Kind K, class Of>
struct Holder;
template <class Of>
struct Holder<Kind::String, Of> {
  using Type = std::string;
};
template <class Of>
struct Holder<Kind::Strings, Of> {
  using Type = std::vector<std::string>;
};
template <class Of>
struct Holder<Kind::Object, Of> {
  using Type = Of;
};
template <class Of>
struct Holder<Kind::Objects, Of> {
  using Type = std::vector<Of>;
};

template <class Contract, Kind K, class Of, auto Pointer>
struct Member {
  using Type = typename Holder<K, Of>::Type;
  using Nested = Of;  // Object and Objects: the contract of the member or its elements
  static constexpr Kind kind = K;
  static constexpr auto pointer = Pointer;
  std::string_view name;
  bool required;

  static Type& In(Contract& contract) noexcept { return contract.*Pointer; }
  static const Type& In(const Contract& contract) noexcept { return contract.*Pointer; }
};

// Description<Contract>::members: a tuple of Member, in the payload's order.
template <class Contract>
struct Description;

#define VORNELINK_PAYLOAD_MEMBER(C, m, K, Of, R) \
  Member<Contracts::C, Kind::K, Contracts::Of, &Contracts::C::m>{#m, R},
#define VORNELINK_PAYLOAD_DESCRIPTION(C)                                                          \
  template <>                                                                                     \
  struct Description<Contracts::C> {                                                              \
    static constexpr std::tuple members{VORNELINK_PAYLOAD_MEMBERS_##C(VORNELINK_PAYLOAD_MEMBER)}; \
  };
VORNELINK_PAYLOAD_CONTRACTS(VORNELINK_PAYLOAD_DESCRIPTION)
#undef VORNELINK_PAYLOAD_DESCRIPTION
#undef VORNELINK_PAYLOAD_MEMBER

template <class Contract>
inline constexpr bool kIsContract = requires { Description<Contract>::members; };

// Calls visit(member) for each member of Contract, in order.
template <class Contract, class Visit>
constexpr void ForEachMember(Visit&& visit) {
  std::apply([&](const auto&... member) { (visit(member), ...); }, Description<Contract>::members);
}

// Calls visit(member) for the member named name, if any; true when one is.
template <class Contract, class Visit>
constexpr bool WithMember(std::string_view name, Visit&& visit) {
  return std::apply([&](const auto&... member) { return ((member.name == name && (visit(member), true)) || ...); },
                    Description<Contract>::members);
}

namespace Layout {

// The class as the description lays it out: the base, then each described
// member with the type its kind holds.
#define VORNELINK_PAYLOAD_MIRROR_MEMBER(C, m, K, Of, R) typename Holder<Kind::K, Contracts::Of>::Type m;
#define VORNELINK_PAYLOAD_MIRROR(C)                                                                    \
  struct C : Com::Morvane::Dravo::BrowserInterop::Infrastructure::Interop::DataContract {              \
    VORNELINK_PAYLOAD_MEMBERS_##C(VORNELINK_PAYLOAD_MIRROR_MEMBER)                                     \
  };                                                                                                   \
  static_assert(sizeof(C) == sizeof(Contracts::C),                                                     \
                "payloads/payloads.json does not describe every member of " #C);
VORNELINK_PAYLOAD_CONTRACTS(VORNELINK_PAYLOAD_MIRROR)
#undef VORNELINK_PAYLOAD_MIRROR
#undef VORNELINK_PAYLOAD_MIRROR_MEMBER

#define VORNELINK_PAYLOAD_MEMBER_TYPE(C, m, K, Of, R)                                                  \
  static_assert(std::is_same_v<decltype(Contracts::C::m), typename Holder<Kind::K, Contracts::Of>::Type>, \
                #C "::" #m " is not of the kind payloads/payloads.json gives it");
#define VORNELINK_PAYLOAD_MEMBER_TYPES(C) VORNELINK_PAYLOAD_MEMBERS_##C(VORNELINK_PAYLOAD_MEMBER_TYPE)
VORNELINK_PAYLOAD_CONTRACTS(VORNELINK_PAYLOAD_MEMBER_TYPES)
#undef VORNELINK_PAYLOAD_MEMBER_TYPES
#undef VORNELINK_PAYLOAD_MEMBER_TYPE

}  // namespace Layout

}  // namespace Vornelink::Payloads
