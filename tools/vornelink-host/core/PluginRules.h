// Made by payloads/generate.py from payloads/payloads.json: do not edit.
#pragma once

// What the plug-in does with what it is given, as the tool's side knows it:
// which named references it reads and which payload types an operation
// passes over. Plain data and small constexpr functions; the tool's reads and
// notes follow it, and tests/payloads holds it to the built plug-in.

#include <cstddef>
#include <string_view>

namespace VornelinkHost::PluginRules {

// The payload types the plug-in reads, in the order of its type registry.
enum class Payload : std::size_t { UidObject, Occurrence, Occurrence2 };
inline constexpr std::size_t kPayloadCount = 3;

// The keys of an Occurrence2 payload's named references that the plug-in
// reads as references, spelt exactly so; it skips the others.
inline constexpr std::string_view kNamedReferenceKeys[] = {"product", "ProductContextInfo", "Xel0Element"};
// The one whose reference is the entry's product.
inline constexpr std::string_view kProductKey = "product";

// An operation that reads only one payload type and passes over the others
// without a word.
struct ReadsOnly {
  std::string_view operation;
  Payload payload;
};
inline constexpr ReadsOnly kReadsOnly[] = {
    {"CreateKindAEvents", Payload::UidObject},
};

constexpr bool IsNamedReferenceKey(std::string_view key) noexcept {
  for (const std::string_view known : kNamedReferenceKeys)
    if (key == known) return true;
  return false;
}

constexpr bool ReadsPayload(std::string_view operation, Payload payload) noexcept {
  for (const ReadsOnly& rule : kReadsOnly)
    if (rule.operation == operation) return rule.payload == payload;
  return true;
}

}  // namespace VornelinkHost::PluginRules
