/*
 * Builds the JSON payloads and reference lists the benchmarks run on. The payload functions put
 * text together from small append helpers, and the list functions feed them from one Generator per
 * seed. Each draw advances that generator, so adding, dropping or reordering a draw changes
 * everything generated after it. Product UIDs come from ProductUids, are shared through Products,
 * and are mapped to identifiers by Resolve.
 */
#include "Payloads.h"

#include "BrowserInterop/InteropObjRef.h"

namespace VornelinkBench {

namespace {

using Com::Morvane::Dravo::BrowserInterop::Infrastructure::Services::Core::_2014_10::InteropObjRef;

constexpr std::string_view UID_ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_$";
constexpr std::string_view OBJECT_TYPES[] = {"Part", "Assembly", "Drawing", "Document"};

// Escapes only quotes and backslashes. Control characters pass through as they are, so the text
// must hold none if the result is to be valid JSON.
void AppendQuoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void AppendMember(std::string& out, std::string_view name, std::string_view value) {
  AppendQuoted(out, name);
  out += ':';
  AppendQuoted(out, value);
}

void AppendIds(std::string& out, const std::vector<std::string>& ids) {
  out += "\"occurrenceIds\":[";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i != 0) out += ',';
    AppendQuoted(out, ids[i]);
  }
  out += ']';
}

void AppendPair(std::string& out, std::string_view key, const std::string& value) {
  out += '{';
  AppendMember(out, "key", key);
  out += ',';
  // The value is itself a JSON text and goes in as a string, so its quotes are escaped:
  // {"uid":"A"} becomes "{\"uid\":\"A\"}". A reader has to parse it a second time to reach the
  // reference inside.
  AppendMember(out, "value", value);
  out += '}';
}

InteropObjRef Ref(const std::string& type, std::string payload) {
  InteropObjRef ref;
  ref.type = type;
  ref.payload = std::move(payload);
  return ref;
}

}  // namespace

std::uint64_t Generator::Next() noexcept {
  // Unsigned arithmetic wraps modulo 2^64 by the language's rules, so the additions and
  // multiplications may overflow freely.
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::string Generator::Uid() {
  // The length is drawn first, 14 plus 0 to 6, then one draw is made per character. The alphabet
  // has 64 characters, which divides 2^64, so the remainder favours none of them.
  std::string uid(14 + Below(7), '\0');
  for (char& c : uid) c = UID_ALPHABET[Below(UID_ALPHABET.size())];
  return uid;
}

std::vector<std::string> Generator::OccurrenceIds() {
  std::vector<std::string> ids(1 + Below(3));
  for (std::string& id : ids) id = Uid();
  return ids;
}

std::string UidPayload(std::string_view uid, std::string_view type) {
  std::string out = "{";
  AppendMember(out, "extra", "");
  out += ',';
  AppendMember(out, "uid", uid);
  out += ',';
  AppendMember(out, "type", type);
  out += '}';
  return out;
}

std::string OccurrencePayload(const std::vector<std::string>& occurrenceIds, std::string_view product,
                              std::string_view element) {
  std::string out = "{";
  AppendIds(out, occurrenceIds);
  // Product and element are nested objects here, read in the same pass as the ids, unlike the
  // quoted values of an Occurrence2 payload.
  out += ",\"product\":" + UidPayload(product, "Product");
  out += ",\"element\":" + UidPayload(element, "Element");
  out += '}';
  return out;
}

std::string Occurrence2Payload(const std::vector<std::string>& occurrenceIds, std::string_view product,
                               std::string_view productContext, std::string_view element) {
  std::string out = "{";
  AppendIds(out, occurrenceIds);
  // Three pairs per reference is also what the floor reserves for; with more, its list of named
  // references would have to grow while being timed.
  out += ",\"namedRefs\":[";
  AppendPair(out, "product", UidPayload(product, "Product"));
  out += ',';
  AppendPair(out, "ProductContextInfo", UidPayload(productContext, "ProductContext"));
  out += ',';
  AppendPair(out, "Xel0Element", UidPayload(element, "Element"));
  out += "]}";
  return out;
}

ObjectRefList UidRefs(std::size_t n, std::uint64_t seed) {
  Generator gen(seed);
  const std::string type = InteropObjRef::UID_TYPE();
  ObjectRefList refs;
  refs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // Drawn in a statement of its own because C++ leaves the order of argument evaluation open:
    // inside the call below, the UID and the type could swap draws between compilers.
    const std::string uid = gen.Uid();
    refs.push_back(Ref(type, UidPayload(uid, OBJECT_TYPES[gen.Below(std::size(OBJECT_TYPES))])));
  }
  return refs;
}

ObjectRefList OccurrenceRefs(std::size_t n, const std::vector<std::string>& products, std::uint64_t seed) {
  Generator gen(seed);
  const std::string type = InteropObjRef::OCCURRENCE_TYPE();
  ObjectRefList refs;
  refs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::string> ids = gen.OccurrenceIds();
    // products must not be empty, since Below(0) would divide by zero.
    const std::string& product = products[gen.Below(products.size())];
    refs.push_back(Ref(type, OccurrencePayload(ids, product, gen.Uid())));
  }
  return refs;
}

ObjectRefList Occurrence2Refs(std::size_t n, const std::vector<std::string>& products, std::uint64_t seed) {
  Generator gen(seed);
  const std::string type = InteropObjRef::OCCURRENCE2_TYPE();
  // A handful of product contexts, as an assembly open in a few views has.
  std::vector<std::string> contexts(4);
  // The contexts take the first draws, so the occurrence ids differ from those OccurrenceRefs
  // makes with the same seed.
  for (std::string& context : contexts) context = gen.Uid();
  ObjectRefList refs;
  refs.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<std::string> ids = gen.OccurrenceIds();
    const std::string& product = products[gen.Below(products.size())];
    const std::string& context = contexts[gen.Below(contexts.size())];
    refs.push_back(Ref(type, Occurrence2Payload(ids, product, context, gen.Uid())));
  }
  return refs;
}

ObjectRefList Occurrence2RefsPerProduct(const std::vector<std::string>& products) {
  const std::string type = InteropObjRef::OCCURRENCE2_TYPE();
  ObjectRefList refs;
  refs.reserve(products.size());
  for (const std::string& product : products) {
    // Seeded from the product instead of a running generator, so position does not matter: a
    // product at index 70 of one list and index 20 of another gets the same ids, context and
    // element.
    Generator gen(std::hash<std::string>()(product));
    const std::vector<std::string> ids = gen.OccurrenceIds();
    const std::string context = gen.Uid();
    refs.push_back(Ref(type, Occurrence2Payload(ids, product, context, gen.Uid())));
  }
  return refs;
}

ObjectRefList MixedRefs(std::size_t n, const std::vector<std::string>& products, std::uint64_t seed) {
  // Four runs generated apart, then interleaved, so each type's payloads
  // are the same as in its single-type list.
  const std::size_t quarter = n / 4;
  // The last part takes the remainder: n = 10 gives parts of 2, 2, 2 and 4, and n = 3 gives only
  // unregistered references.
  ObjectRefList parts[4] = {UidRefs(quarter, seed), OccurrenceRefs(quarter, products, seed + 1),
                            Occurrence2Refs(quarter, products, seed + 2), UidRefs(n - 3 * quarter, seed + 3)};
  // Only the type name changes; the payloads stay valid UID payloads.
  for (InteropObjRef& ref : parts[3]) ref.type = std::string(UNREGISTERED_TYPE);
  ObjectRefList refs;
  refs.reserve(n);
  // Ends because the part sizes add up to n. With n = 10, rounds 0 and 1 take one from each part,
  // and rounds 2 and 3 take only from the longer last one.
  for (std::size_t i = 0; refs.size() < n; ++i) {
    for (ObjectRefList& part : parts) {
      if (i < part.size()) refs.push_back(std::move(part[i]));
    }
  }
  return refs;
}

std::vector<std::string> ProductUids(std::size_t count, std::uint64_t seed) {
  Generator gen(seed);
  std::vector<std::string> products;
  products.reserve(count);
  // The size before the push is the new entry's index. UIDs have at least 14 characters, so the
  // prefix is exactly 12 long and the index starts at the same place in each entry; different
  // indexes therefore give different UIDs.
  while (products.size() < count) {
    // Suffixed with the index, so that the UIDs are distinct.
    products.push_back(gen.Uid().substr(0, 12) + "P" + std::to_string(products.size()));
  }
  return products;
}

std::map<std::string, std::string> Resolve(const std::vector<std::string>& products) {
  std::map<std::string, std::string> table;
  // emplace keeps the first entry, so a product listed twice resolves to its first index.
  for (std::size_t i = 0; i < products.size(); ++i) table.emplace(products[i], "db:" + std::to_string(i));
  return table;
}

std::size_t PayloadBytes(const ObjectRefList& refs) noexcept {
  std::size_t bytes = 0;
  for (const InteropObjRef& ref : refs) bytes += ref.payload.size();
  return bytes;
}

const std::vector<std::string>& Products(std::size_t count) {
  // Map nodes do not move, so a returned reference stays valid when lists for other counts are
  // added later. The count is part of the seed, so a longer list does not begin with a shorter
  // one. Not locked: call it from one thread at a time.
  static std::map<std::size_t, std::vector<std::string>> products;
  auto slot = products.find(count);
  if (slot == products.end()) slot = products.emplace(count, ProductUids(count, 0x5EED0000 + count)).first;
  return slot->second;
}

}  // namespace VornelinkBench
