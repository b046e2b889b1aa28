// Reading JSON text into the contracts.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "contracts/ContractDump.h"

namespace {

using namespace ContractTest;
using namespace std::string_literals;

// Reads JSON texts into the contract types and compares the verdict and the dumped members with
// what tables of cases expect. A table goes through Check, which builds a fresh contract per case,
// reads the text, compares dumps and, for a refused text, repeats the read on a filled contract.
// Typed tests run the shared tables over five contract types, and later tables hold what is
// particular to one type. The tests after those cover what tables of fresh contracts can't show:
// members held before the read, copies, large texts and reads on several threads.
struct Case {
  const char* what;
  // A std::string, so that a text can hold a zero byte: "{}\0"s is three bytes and must be
  // refused, while a C string would end after "{}", which is a valid object.
  std::string json;
  bool ok;
  std::string dump;  // of a fresh contract after the read; unused when !ok
};

// A fresh contract reads as the case says; on false, fresh and filled
// contracts alike stay exactly as they were.
template <class Contract>
void Check(const Case& c) {
  SCOPED_TRACE(testing::Message() << c.what << ": " << c.json);
  Contract fresh;
  // Dumped before the read, as this is what a refused text must leave behind.
  const std::string untouched = Dump(fresh);
  EXPECT_EQ(fresh.FromJsonString(c.json), c.ok);
  EXPECT_EQ(Dump(fresh), c.ok ? c.dump : untouched);
  // The fresh contract shows a refused read that wrote some members; the filled one also shows a
  // read that cleared them first, which on a fresh contract would look like no change.
  if (!c.ok) {
    Contract filled = Filled<Contract>();
    const std::string before = Dump(filled);
    EXPECT_FALSE(filled.FromJsonString(c.json));
    EXPECT_EQ(Dump(filled), before);
  }
}

// The object around the lists counts as a level too: Nested(2) gives {"z":"u","deep":[[]]}, three
// levels deep. Neither key is a member of a contract, so depth alone decides whether the text is
// read.
std::string Nested(std::size_t depth) {
  return "{\"z\":\"u\",\"deep\":" + std::string(depth, '[') + std::string(depth, ']') + "}";
}

// Texts no contract accepts, whatever its members.
const Case kInvalidForAll[] = {
    {"empty text", "", false, ""},
    {"white space only", " \n\t", false, ""},
    {"unclosed object", "{", false, ""},
    {"closing brace only", "}", false, ""},
    {"array at the top", "[]", false, ""},
    {"string at the top", "\"x\"", false, ""},
    {"null at the top", "null", false, ""},
    {"number at the top", "42", false, ""},
    {"trailing word", "{} x", false, ""},
    {"second object", "{}{}", false, ""},
    {"trailing zero byte", "{}\0"s, false, ""},
    {"byte-order mark", "\xEF\xBB\xBF{}", false, ""},
    {"invalid UTF-8 in an unknown member", "{\"z\":\"\xFF\"}", false, ""},
    {"overlong UTF-8", "{\"z\":\"\xC0\xAF\"}", false, ""},
    {"bad literal in an unknown member", "{\"z\":tru}", false, ""},
    {"lone high surrogate", "{\"z\":\"\\ud800\"}", false, ""},
    {"lone low surrogate", "{\"z\":\"\\udc00\"}", false, ""},
    {"high surrogate before a letter", "{\"z\":\"\\ud800\\u0041\"}", false, ""},
    {"trailing comma", "{\"z\":1,}", false, ""},
    {"single quotes", "{'z':1}", false, ""},
    {"leading zero", "{\"z\":01}", false, ""},
    {"raw newline in a string", "{\"z\":\"a\nb\"}", false, ""},
    {"bad escape", "{\"z\":\"\\x\"}", false, ""},
    {"missing colon", "{\"z\" 1}", false, ""},
    {"nesting beyond the parser's depth", Nested(5000), false, ""},
};

template <class Contract>
class EveryContract : public testing::Test {};

using Contracts = testing::Types<ObjRef, TypedRef, Pair, OccSelection1, OccSelection2>;
TYPED_TEST_SUITE(EveryContract, Contracts);

TYPED_TEST(EveryContract, RejectsTextThatIsNotOneValidObject) {
  // The faulty values stand under "z", which no contract has, so these cases also require that
  // members the contract skips are validated.
  for (const Case& c : kInvalidForAll) Check<TypeParam>(c);
}

TYPED_TEST(EveryContract, AcceptsEmptyAndUnknownMembersAsDefaults) {
  // Taken from a default contract because the dump's form differs from type to type. The "uid"
  // inside the unknown object "o" must not reach a contract's own uid, so a reader that matched
  // keys at any depth would fail here.
  const std::string empty = Dump(TypeParam());
  const Case cases[] = {
      {"empty object", "{}", true, empty},
      {"white space around", " \r\n\t{ }\n ", true, empty},
      {"unknown members of every JSON type",
       R"({"z":null,"n":-1.5e3,"b":true,"a":[1,{"x":[]}],"o":{"uid":"not this"},"s":"\u00e9"})", true, empty},
      {"nesting the parser allows", Nested(100), true, empty},
  };
  for (const Case& c : cases) Check<TypeParam>(c);
}

TEST(FromJsonString, InteropObjRef2014_02) {
  const Case cases[] = {
      {"all members", R"({"extra":"e","uid":"u","type":"t"})", true, "'e' 'u' 't'"},
      {"members in another order", R"({"type":"t","uid":"u"})", true, "'' 'u' 't'"},
      {"zero byte kept", R"({"uid":"a\u0000b"})", true, "'' 'a\\0b' ''"},
      {"escapes decoded", R"({"uid":"\"\\\/\n\u00e9\ud83d\ude00"})", true, "'' '\"\\/\n\xC3\xA9\xF0\x9F\x98\x80' ''"},
      {"last of a repeated key wins", R"({"uid":"a","uid":"b"})", true, "'' 'b' ''"},
      {"key with a zero byte is another key", R"({"uid\u0000":"x"})", true, "'' '' ''"},
      {"null member", R"({"uid":null})", false, ""},
      {"number member", R"({"uid":1})", false, ""},
      {"boolean member", R"({"extra":true})", false, ""},
      {"array member", R"({"type":["t"]})", false, ""},
      {"object member", R"({"uid":{}})", false, ""},
      {"wrong type after a good one", R"({"uid":"a","type":2})", false, ""},
      {"repeated key, second of the wrong type", R"({"uid":"a","uid":1})", false, ""},
      {"repeated key, first of the wrong type", R"({"uid":1,"uid":"a"})", false, ""},
  };
  for (const Case& c : cases) Check<ObjRef>(c);
}

TEST(FromJsonString, InteropObjRef2014_10AndPair) {
  // The payload is a string that happens to hold JSON. Reading removes the outer escapes and
  // leaves the inner text unparsed, so the same content given as an object is of the wrong type.
  const Case refCases[] = {
      {"both members", R"({"type":"UidObject","payload":"{\"uid\":\"x\"}"})", true, "'UidObject' '{\"uid\":\"x\"}'"},
      {"type only", R"({"type":"Occurrence"})", true, "'Occurrence' ''"},
      {"payload as an object", R"({"payload":{"uid":"x"}})", false, ""},
      {"null type", R"({"type":null})", false, ""},
  };
  for (const Case& c : refCases) Check<TypedRef>(c);

  const Case pairCases[] = {
      {"both members", R"({"key":"product","value":"{}"})", true, "'product'='{}'"},
      {"value only", R"({"value":"v\u0000"})", true, "''='v\\0'"},
      {"null value", R"({"value":null})", false, ""},
      {"number key", R"({"key":5})", false, ""},
  };
  for (const Case& c : pairCases) Check<Pair>(c);
}

// A repeated member replaces the earlier one whole instead of merging: after
// {"uid":"p","type":"t"}, a second product {"extra":"x"} leaves {'x' '' ''}. The dump lists the
// ids, then product, then element.
TEST(FromJsonString, OccSelection2014_10) {
  const Case cases[] = {
      {"all members",
       R"({"occurrenceIds":["a","b"],"product":{"uid":"p","type":"Item"},"element":{"extra":"x","uid":"e"}})", true,
       "['a','b'] {'' 'p' 'Item'} {'x' 'e' ''}"},
      {"empty list", R"({"occurrenceIds":[]})", true, "[] {'' '' ''} {'' '' ''}"},
      {"zero byte in an id", R"({"occurrenceIds":["\u0000"]})", true, "['\\0'] {'' '' ''} {'' '' ''}"},
      {"unknown member inside product", R"({"product":{"uid":"p","z":[null]}})", true, "[] {'' 'p' ''} {'' '' ''}"},
      {"last product wins whole", R"({"product":{"uid":"p","type":"t"},"product":{"extra":"x"}})", true,
       "[] {'x' '' ''} {'' '' ''}"},
      {"last list of ids wins whole", R"({"occurrenceIds":["a","b"],"occurrenceIds":["c"]})", true,
       "['c'] {'' '' ''} {'' '' ''}"},
      {"id of the wrong type", R"({"occurrenceIds":["a",1]})", false, ""},
      {"null id", R"({"occurrenceIds":[null]})", false, ""},
      {"ids as a string", R"({"occurrenceIds":"a"})", false, ""},
      {"product as a string", R"({"product":"p"})", false, ""},
      {"null product", R"({"product":null})", false, ""},
      {"element member of the wrong type", R"({"element":{"uid":2}})", false, ""},
      {"bad member after good ones", R"({"occurrenceIds":["a"],"product":{"uid":"p"},"element":[]})", false, ""},
  };
  for (const Case& c : cases) Check<OccSelection1>(c);
}

// Pairs keep the order of the text, and a key or value left out reads as empty, so {} still adds
// an entry, ''=''. A value has to be a string but need not hold JSON.
TEST(FromJsonString, OccSelection2015_10) {
  const Case cases[] = {
      {"ids and pairs",
       R"({"occurrenceIds":["a"],"namedRefs":[{"key":"product","value":"{\"uid\":\"p\"}"},{"key":"Xel0Element"}]})",
       true, "['a'] ['product'='{\"uid\":\"p\"}','Xel0Element'='']"},
      {"values stay text, even when not JSON", R"({"namedRefs":[{"value":"not json"}]})", true, "[] [''='not json']"},
      {"empty pair", R"({"namedRefs":[{}]})", true, "[] [''='']"},
      {"last list of pairs wins whole", R"({"namedRefs":[{"key":"a"},{"key":"b"}],"namedRefs":[{"key":"c"}]})", true,
       "[] ['c'='']"},
      {"pair as a number", R"({"namedRefs":[1]})", false, ""},
      {"null pair", R"({"namedRefs":[null]})", false, ""},
      {"pairs as an object", R"({"namedRefs":{}})", false, ""},
      {"value as an object", R"({"namedRefs":[{"key":"product","value":{"uid":"p"}}]})", false, ""},
      {"second pair bad", R"({"namedRefs":[{"key":"a"},{"key":1}]})", false, ""},
  };
  for (const Case& c : cases) Check<OccSelection2>(c);
}

TEST(FromJsonString, MissingMembersKeepWhatTheContractHeld) {
  ObjRef ref = Filled<ObjRef>();
  EXPECT_TRUE(ref.FromJsonString(R"({"uid":"new"})"));
  EXPECT_EQ(Dump(ref), "'E' 'new' 'T'");

  // A product given once is read into the one already held: its uid becomes 'q' while 'E' and 'T'
  // stay. Compare the repeated product in the table above, where nothing of the first survives.
  OccSelection1 selection = Filled<OccSelection1>();
  EXPECT_TRUE(selection.FromJsonString(R"({"product":{"uid":"q"}})"));
  EXPECT_EQ(Dump(selection), "['O'] {'E' 'q' 'T'} {'E' 'EU' 'T'}");

  OccSelection2 named = Filled<OccSelection2>();
  // A list that is present replaces the held one, so an empty list clears the pairs; the ids,
  // absent from the text, stay.
  EXPECT_TRUE(named.FromJsonString(R"({"namedRefs":[]})"));
  EXPECT_EQ(Dump(named), "['O'] []");
}

// A contract that holds something only in a nested object is not a fresh
// one: a failed read leaves that too as it was.
TEST(FromJsonString, FailedReadsKeepWhatANestedObjectAloneHeld) {
  // The first text fails in the ids. The second fails at element, after a valid product whose uid
  // "q" must not show in the contract.
  for (const char* text : {R"({"occurrenceIds":[1]})", R"({"product":{"uid":"q"},"element":7})"}) {
    SCOPED_TRACE(text);
    OccSelection1 selection;
    selection.product.uid = "P";
    EXPECT_FALSE(selection.FromJsonString(text));
    EXPECT_EQ(Dump(selection), "[] {'' 'P' ''} {'' '' ''}");
    OccSelection1 element;
    element.element.type = "T";
    EXPECT_FALSE(element.FromJsonString(text));
    EXPECT_EQ(Dump(element), "[] {'' '' ''} {'' '' 'T'}");
  }
}

TEST(FromJsonString, CopiesReadLikeTheirSource) {
  const OccSelection2 original;
  OccSelection2 copy(original);
  EXPECT_TRUE(copy.FromJsonString(R"({"namedRefs":[{"key":"k"}]})"));
  // Stops the test here if the pair is missing, as the next line indexes the list.
  ASSERT_EQ(copy.namedRefs.size(), 1u);
  Pair pair(copy.namedRefs[0]);
  // The text names no key, so 'k' can come only from the pair that was copied.
  EXPECT_TRUE(pair.FromJsonString(R"({"value":"v"})"));
  EXPECT_EQ(Dump(pair), "'k'='v'");
}

TEST(FromJsonString, LargeDocumentsAreReadWholeAndSmallOnesStillWork) {
  const std::string big(3u << 20, 'x');
  ObjRef ref;
  EXPECT_TRUE(ref.FromJsonString("{\"uid\":\"" + big + "\"}"));
  EXPECT_EQ(ref.uid.size(), big.size());
  // The closing brace is missing, so a text of over 3 MiB is refused at its very end; the small
  // read that follows must succeed regardless.
  EXPECT_FALSE(ref.FromJsonString("{\"uid\":\"" + big + "\""));
  EXPECT_TRUE(ref.FromJsonString(R"({"uid":"small"})"));
  EXPECT_EQ(ref.uid, "small");
}

TEST(FromJsonString, ThreadsReadIndependently) {
  constexpr int kThreads = 4;
  // One counter per thread, so the threads write to different elements and need no lock.
  std::vector<int> mismatches(kThreads);
  {
    // The inner block ends after the joins, so the counters are read when no thread writes to them
    // any more.
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      // The thread's number is captured by value because the loop goes on changing t while the
      // thread runs.
      threads.emplace_back([t, &mismatches] {
        for (int i = 0; i < 500; ++i) {
          // Unique to thread and round, such as "t2-17", so text from another thread or an earlier
          // round shows as a mismatch.
          const std::string uid = "t" + std::to_string(t) + "-" + std::to_string(i);
          OccSelection1 selection;
          const bool ok = selection.FromJsonString("{\"occurrenceIds\":[\"" + uid + "\"],\"product\":{\"uid\":\"" +
                                                   uid + "\"}}");
          if (!ok || selection.occurrenceIds != std::vector<std::string>{uid} || selection.product.uid != uid) {
            ++mismatches[t];
          }
          // Odd rounds give a member of the wrong type, even ones an unclosed object. Both must be
          // refused, and the valid read of the next round on this thread must not suffer from it.
          if (selection.FromJsonString(i % 2 ? "{\"product\":1}" : "{")) ++mismatches[t];
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
  }
  // Compared as a whole, so a failure shows which thread went wrong and how often.
  EXPECT_EQ(mismatches, std::vector<int>(kThreads, 0));
}

}  // namespace
