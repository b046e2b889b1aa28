// The peer's reader over nlohmann-json: each payload parsed into a DOM.

#include <nlohmann/json.hpp>

#include "PeerReaders.h"

namespace VornelinkBench::Peer::Detail {

namespace {

using nlohmann::json;

// Anything but an object with a string uid gives an empty string, so a failed parse can be passed
// straight in.
std::string UidOf(const json& object) {
  if (!object.is_object()) return {};
  auto uid = object.find("uid");
  return uid != object.end() && uid->is_string() ? uid->get<std::string>() : std::string();
}

bool ParseUid(std::string& payload, std::string& uid, std::string& type) {
  // With exceptions turned off here, malformed text yields a discarded value, which the object
  // test below refuses just as it does an array or a number.
  json object = json::parse(payload, nullptr, false);
  if (!object.is_object()) return false;
  uid = UidOf(object);
  type = object.value("type", "");
  return true;
}

bool ParseEntry(bool occurrence2, std::string& payload, Entry& entry) {
  json object = json::parse(payload, nullptr, false);
  if (!object.is_object()) return false;
  if (auto ids = object.find("occurrenceIds"); ids != object.end()) entry.occurrenceIds = ids->get<std::vector<std::string>>();
  if (!occurrence2) {
    if (auto product = object.find("product"); product != object.end()) entry.product = UidOf(*product);
    if (auto element = object.find("element"); element != object.end()) entry.element = UidOf(*element);
    return true;
  }
  auto refs = object.find("namedRefs");
  if (refs == object.end()) return true;
  for (const json& pair : *refs) {
    const std::string key = pair.value("key", "");
    // An unlisted key leaves target null and its value unparsed; of a repeated key, the last pair
    // wins.
    std::string* target = key == "product"              ? &entry.product
                          : key == "ProductContextInfo" ? &entry.productContext
                          : key == "Xel0Element"        ? &entry.element
                                                        : nullptr;
    // The value is itself JSON text and needs a second parse:
    // {"key":"product","value":"{\"uid\":\"A\"}"} sets entry.product to A.
    if (target != nullptr) *target = UidOf(json::parse(pair.value("value", ""), nullptr, false));
  }
  return true;
}

}  // namespace

// A namespace-scope const is internal by default; the extern declaration in PeerReaders.h is what
// lets other sources link to it.
const Reader NLOHMANN_READER = {&ParseUid, &ParseEntry};

}  // namespace VornelinkBench::Peer::Detail
