// The peer's reader over RapidJSON: each payload parsed in place (the
// pipeline owns its copies), its UTF-8 checked as the host's reader checks
// it, into a document whose pools start in buffers on the stack, as
// RapidJSON's documentation suggests for many small documents, so that a
// payload of ordinary size takes no block from the heap to be read.

#include <cstring>
#include <string>
#include <string_view>

#include <rapidjson/document.h>

#include "PeerReaders.h"

namespace VornelinkBench::Peer::Detail {

namespace {

using Allocator = rapidjson::MemoryPoolAllocator<>;
using Document = rapidjson::GenericDocument<rapidjson::UTF8<>, Allocator, Allocator>;

class SmallDocument {
 public:
  SmallDocument() : document_(&values_, sizeof parseBuffer_, &stack_) {}
  SmallDocument(const SmallDocument&) = delete;
  SmallDocument& operator=(const SmallDocument&) = delete;

  // The root, when text parses as a JSON object; null otherwise. The text
  // is overwritten: strings are unescaped where they lie. A parse in place
  // ends at the first zero byte, which no JSON text holds, so a text with
  // one is refused as a parse of its whole length would refuse it.
  const rapidjson::Value* ParseObject(char* text, std::size_t size) {
    if (std::memchr(text, 0, size) != nullptr) return nullptr;
    document_.ParseInsitu<rapidjson::kParseValidateEncodingFlag>(text);
    return !document_.HasParseError() && document_.IsObject() ? &document_ : nullptr;
  }
  const rapidjson::Value* ParseObject(std::string& text) { return ParseObject(text.data(), text.size()); }

 private:
  char valueBuffer_[2048];
  char parseBuffer_[512];
  Allocator values_{valueBuffer_, sizeof valueBuffer_};
  Allocator stack_{parseBuffer_, sizeof parseBuffer_};
  Document document_;
};

std::string_view Text(const rapidjson::Value& value) { return {value.GetString(), value.GetStringLength()}; }

// The text of a string member; empty when there is none.
std::string_view StringMember(const rapidjson::Value& object, const char* name) {
  auto member = object.FindMember(name);
  return member != object.MemberEnd() && member->value.IsString() ? Text(member->value) : std::string_view();
}

std::string UidOf(const rapidjson::Value& value) {
  return value.IsObject() ? std::string(StringMember(value, "uid")) : std::string();
}

bool ParseUid(std::string& payload, std::string& uid, std::string& type) {
  SmallDocument document;
  const rapidjson::Value* object = document.ParseObject(payload);
  if (object == nullptr) return false;
  uid = StringMember(*object, "uid");
  type = StringMember(*object, "type");
  return true;
}

bool ParseEntry(bool occurrence2, std::string& payload, Entry& entry) {
  SmallDocument document;
  const rapidjson::Value* object = document.ParseObject(payload);
  if (object == nullptr) return false;
  if (auto ids = object->FindMember("occurrenceIds"); ids != object->MemberEnd() && ids->value.IsArray()) {
    entry.occurrenceIds.reserve(ids->value.Size());
    for (const rapidjson::Value& id : ids->value.GetArray()) {
      if (id.IsString()) entry.occurrenceIds.emplace_back(Text(id));
    }
  }
  if (!occurrence2) {
    if (auto product = object->FindMember("product"); product != object->MemberEnd()) entry.product = UidOf(product->value);
    if (auto element = object->FindMember("element"); element != object->MemberEnd()) entry.element = UidOf(element->value);
    return true;
  }
  auto refs = object->FindMember("namedRefs");
  if (refs == object->MemberEnd() || !refs->value.IsArray()) return true;
  for (const rapidjson::Value& pair : refs->value.GetArray()) {
    if (!pair.IsObject()) continue;
    const std::string_view key = StringMember(pair, "key");
    std::string* target = key == "product"              ? &entry.product
                          : key == "ProductContextInfo" ? &entry.productContext
                          : key == "Xel0Element"        ? &entry.element
                                                        : nullptr;
    if (target == nullptr) continue;
    auto value = pair.FindMember("value");
    if (value == pair.MemberEnd() || !value->value.IsString()) continue;
    // The value is a reference as a JSON text of its own, unescaped in
    // the payload's buffer, where it is read in place in turn.
    SmallDocument reference;
    const rapidjson::Value* referenced =
        reference.ParseObject(const_cast<char*>(value->value.GetString()), value->value.GetStringLength());
    *target = referenced != nullptr ? UidOf(*referenced) : std::string();
  }
  return true;
}

}  // namespace

const Reader RAPIDJSON_READER = {&ParseUid, &ParseEntry};

}  // namespace VornelinkBench::Peer::Detail
