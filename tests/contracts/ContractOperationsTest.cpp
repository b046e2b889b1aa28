// The exported destructors and copy assignments, as the stand-in's
// contracts meet them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContractDump.h"

namespace {

using namespace ContractTest;
using namespace std::string_literals;

template <class Contract>
class ContractAssignment : public testing::Test {};

using Contracts = testing::Types<ObjRef, TypedRef, Pair, OccSelection1, OccSelection2>;
TYPED_TEST_SUITE(ContractAssignment, Contracts);

TYPED_TEST(ContractAssignment, SelfAssignmentChangesNothing) {
  TypeParam contract = Filled<TypeParam>();
  const std::string before = Dump(contract);
  TypeParam& same = contract;
  // Assigning through a second name for the same object puts one address on both sides of the
  // operator; the result must be a reference to the target, not to a copy.
  EXPECT_EQ(&(contract = same), &contract);
  EXPECT_EQ(Dump(contract), before);
}

TYPED_TEST(ContractAssignment, CopiesEveryMemberAndKeepsItsOwnReading) {
  const TypeParam source = Filled<TypeParam>();
  TypeParam target;
  target = source;
  EXPECT_EQ(Dump(target), Dump(source));
  EXPECT_EQ(Dump(TypeParam(source)), Dump(source));
  // The assigned contract still reads as its own class.
  EXPECT_TRUE(target.FromJsonString("{}"));
  EXPECT_FALSE(target.FromJsonString("[]"));
  // Compared again after both reads: an empty object names no member, and the rejected array must
  // not have disturbed what the assignment copied.
  EXPECT_EQ(Dump(target), Dump(source));
}

TEST(ContractAssignment, ZeroBytesAreCopiedAtFullLength) {
  // The s suffix keeps the literal's zero bytes, four characters here; a copy that stopped at the
  // first zero would leave only "a".
  const std::string zeroed = "a\0b\0"s;

  Pair pair;
  pair.key = zeroed;
  pair.value = "\0"s;
  Pair pairCopy;
  pairCopy = pair;
  EXPECT_EQ(pairCopy.key, zeroed);
  EXPECT_EQ(pairCopy.value.size(), 1u);

  TypedRef ref;
  ref.type = zeroed;
  ref.payload = zeroed + zeroed;
  TypedRef refCopy;
  refCopy = ref;
  EXPECT_EQ(refCopy.type, zeroed);
  EXPECT_EQ(refCopy.payload, zeroed + zeroed);

  ObjRef object = Filled<ObjRef>();
  object.uid = "uid\0tail"s;
  ObjRef objectCopy;
  objectCopy = object;
  EXPECT_EQ(objectCopy.uid, "uid\0tail"s);
  // 3 + 1 + 4 characters; a copy cut at the zero byte would have size 3.
  EXPECT_EQ(objectCopy.uid.size(), 8u);
  EXPECT_EQ(Dump(objectCopy), Dump(object));
}

// The prefix keeps the pairs of different lists distinct, so one left over from the old target
// shows up in a comparison: "five.key0" against "two.key0".
OccSelection2 WithPairs(int count, const std::string& prefix) {
  OccSelection2 selection;
  for (int i = 0; i < count; ++i) {
    Pair pair;
    pair.key = prefix + "key" + std::to_string(i);
    pair.value = prefix + "value" + std::to_string(i);
    selection.namedRefs.push_back(pair);
  }
  return selection;
}

TEST(ContractAssignment, PairListTakesTheSourceLength) {
  const OccSelection2 two = WithPairs(2, "two.");
  const OccSelection2 five = WithPairs(5, "five.");

  // Starts with five pairs, so the assignment has to drop three besides overwriting two.
  OccSelection2 shrunk = five;
  shrunk = two;
  EXPECT_EQ(Dump(shrunk), Dump(two));
  EXPECT_EQ(shrunk.namedRefs.size(), 2u);

  OccSelection2 grown = two;
  grown = five;
  EXPECT_EQ(Dump(grown), Dump(five));
  EXPECT_EQ(grown.namedRefs.size(), 5u);
  // Pairs made by the copy still read as pairs.
  EXPECT_TRUE(grown.namedRefs[4].FromJsonString(R"({"key":"read"})"));
  EXPECT_EQ(grown.namedRefs[4].key, "read");
}

TEST(ContractAssignment, OccSelection2014_10SelfAssignmentKeepsNestedReferences) {
  OccSelection1 selection = Filled<OccSelection1>();
  selection.occurrenceIds = {"o1", "o\0"s};
  selection.product.uid = "p\0"s;
  const std::string before = Dump(selection);
  OccSelection1& same = selection;
  // Source and target are one object, so an assignment that cleared its target before reading
  // would lose the id list and the nested product.
  selection = same;
  EXPECT_EQ(Dump(selection), before);
  EXPECT_EQ(selection.product.uid, "p\0"s);
}

}  // namespace
