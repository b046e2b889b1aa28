// The host shared pointer over the stand-in's control-block storage.

#include "Orvik/Memory/SharedPtr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Standin/Memory.h"

namespace {

using Orvik::Memory::DynamicPointerCast;
using Orvik::Memory::EnableSharedFromThis;
using Orvik::Memory::SharedPtr;
using Orvik::Memory::WeakPtr;
using Standin::GetAllocationStats;
using Standin::Source;

// Counts its destructions in a counter the test owns.
struct Tracked {
  // The counter must outlive the object, because the destructor writes through the pointer. The
  // virtual destructor also makes the type polymorphic, which the dynamic cast tests depend on.
  explicit Tracked(int* deaths) : deaths(deaths) {}
  virtual ~Tracked() { ++*deaths; }
  int* deaths;
};

struct Derived : Tracked {
  using Tracked::Tracked;
};

// A control-block step that throws a host error of the given kind.
struct ThrowsHostError {
  virtual ~ThrowsHostError() { ++deaths; }
  // Static because the blocks are made from a bare pointer and the test has no other way to reach
  // the object. Both values persist between rounds, so the test sets them before each one.
  static inline int deaths = 0;
  static inline bool severe = false;
};

}  // namespace

namespace Orvik::Memory {

// The block of ThrowsHostError fails while it is being made, after its
// storage was allocated, as a failing step inside the host would.
template <>
class SharedPtrCounted<ThrowsHostError> final : public SharedPtrCountedBase {
 public:
  // Throws on both paths, so no block of this type is ever completed. The object is not deleted
  // here; the test checks that the caller does it. The specialization must stand before the first
  // use of SharedPtr<ThrowsHostError>, or the general template would be instantiated instead.
  explicit SharedPtrCounted(ThrowsHostError*) {
    if (ThrowsHostError::severe) throw Error::Severe("block refused");
    throw Error::Exception("block refused");
  }

 private:
  void Dispose() noexcept override {}
};

}  // namespace Orvik::Memory

namespace {

class SharedPtrTest : public testing::Test {
 protected:
  // Blocks are counted against this starting value, so those that other code already holds do not
  // disturb the tests.
  void SetUp() override { blocksBefore_ = GetAllocationStats(Source::ControlBlocks).live; }
  void TearDown() override {
    // Clears a failure that a test armed but did not use up. The test's local pointers are gone by
    // now, so any block above the starting count has leaked.
    Standin::FailAllocationAt(Source::ControlBlocks, 0);
    EXPECT_EQ(GetAllocationStats(Source::ControlBlocks).live, blocksBefore_) << "a control block was left behind";
  }

  // The subtraction is unsigned: a count below the starting value shows up as a huge number, not a
  // negative one.
  std::size_t LiveBlocks() const { return GetAllocationStats(Source::ControlBlocks).live - blocksBefore_; }

  int deaths_ = 0;

 private:
  std::size_t blocksBefore_ = 0;
};

TEST_F(SharedPtrTest, LastOwnerDeletesTheObjectOnce) {
  {
    SharedPtr<Tracked> first(new Tracked(&deaths_));
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(LiveBlocks(), 1u);
    {
      SharedPtr<Tracked> second = first;
      EXPECT_EQ(first.use_count(), 2);
      EXPECT_EQ(second.get(), first.get());
    }
    EXPECT_EQ(first.use_count(), 1);
    SharedPtr<Tracked> moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(moved.use_count(), 1);
    EXPECT_EQ(deaths_, 0);
  }
  EXPECT_EQ(deaths_, 1);
}

TEST_F(SharedPtrTest, EmptyPointerOwnsNothing) {
  SharedPtr<Tracked> empty;
  // The cast selects the constructor for an object pointer. Even so, a null object must not cost a
  // control block.
  SharedPtr<Tracked> null(static_cast<Tracked*>(nullptr));
  EXPECT_EQ(empty.use_count(), 0);
  EXPECT_EQ(null.use_count(), 0);
  EXPECT_TRUE(empty == nullptr);
  EXPECT_EQ(LiveBlocks(), 0u);
}

TEST_F(SharedPtrTest, FailedControlBlockDeletesTheObjectAndThrowsSevere) {
  Standin::FailAllocationAt(Source::ControlBlocks, 1);
  try {
    SharedPtr<Tracked> pointer(new Tracked(&deaths_));
    FAIL() << "no error";
  } catch (const Orvik::Error::Severe& error) {
    EXPECT_EQ(error.GetMessage(), "std::bad_alloc");
    ASSERT_EQ(error.GetLocations().size(), 1u);
    EXPECT_EQ(error.GetLocations()[0].file, "Memory_SharedCount_Inline");
    EXPECT_EQ(error.GetLocations()[0].line, 36);
  }
  // The constructor had already been given the object when the block failed, so it must delete it
  // before throwing; no SharedPtr exists that could do so later.
  EXPECT_EQ(deaths_, 1);
  EXPECT_EQ(LiveBlocks(), 0u);
}

TEST_F(SharedPtrTest, HostErrorOfTheBlockStepPassesThroughWithItsLocation) {
  for (bool severe : {false, true}) {
    ThrowsHostError::deaths = 0;
    ThrowsHostError::severe = severe;
    try {
      SharedPtr<ThrowsHostError> pointer(new ThrowsHostError);
      FAIL() << "no error";
    } catch (const Orvik::Error::Exception& error) {
      // Caught through the base class, so the cast shows whether the thrown type survived: it must
      // be Severe in the second round and a plain Exception in the first. One location has been
      // added on the way out.
      EXPECT_EQ(dynamic_cast<const Orvik::Error::Severe*>(&error) != nullptr, severe);
      EXPECT_EQ(error.GetMessage(), "block refused");
      ASSERT_EQ(error.GetLocations().size(), 1u);
      EXPECT_EQ(error.GetLocations()[0].file, "Memory_SharedCount_Inline");
      EXPECT_EQ(error.GetLocations()[0].line, 36);
    }
    EXPECT_EQ(ThrowsHostError::deaths, 1);
  }
}

TEST_F(SharedPtrTest, WeakPointerKeepsTheBlockButNotTheObject) {
  WeakPtr<Tracked> weak;
  {
    SharedPtr<Tracked> owner(new Tracked(&deaths_));
    weak = WeakPtr<Tracked>(owner);
    EXPECT_FALSE(weak.expired());
    SharedPtr<Tracked> locked = weak.lock();
    EXPECT_EQ(locked.get(), owner.get());
    // The weak pointer is not counted: owner and locked make 2.
    EXPECT_EQ(owner.use_count(), 2);
  }
  EXPECT_EQ(deaths_, 1);
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(weak.lock());
  // The object is dead, but weak still needs the block to know that. Assigning an empty WeakPtr
  // gives up the last reference and the block goes.
  EXPECT_EQ(LiveBlocks(), 1u);
  weak = WeakPtr<Tracked>();
  EXPECT_EQ(LiveBlocks(), 0u);
}

struct Self : EnableSharedFromThis<Self> {
  virtual ~Self() = default;
};

TEST_F(SharedPtrTest, SharedFromThisSharesTheOwnersCount) {
  SharedPtr<Self> owner(new Self);
  SharedPtr<Self> again = owner->shared_from_this();
  EXPECT_EQ(again.get(), owner.get());
  EXPECT_EQ(owner.use_count(), 2);
  EXPECT_EQ(LiveBlocks(), 1u);
}

TEST_F(SharedPtrTest, SharedFromThisWithoutOwnerThrowsSevere) {
  Self* loose = new Self;
  EXPECT_THROW(loose->shared_from_this(), Orvik::Error::Severe);
  // No SharedPtr ever took this object, so the test has to free it by hand.
  delete loose;
}

// Survives its first deletion: the storage is reused for a fresh object,
// so that a second, independent owner can be tested without a double free.
struct Reborn : EnableSharedFromThis<Reborn> {
  virtual ~Reborn() = default;
  // This declaration hides the global placement form inside the class, which is why the delete
  // below spells out ::new.
  static void* operator new(std::size_t size) { return ::operator new(size); }
  // The first call builds a new Reborn in the storage it was asked to free, and the second really
  // frees it. The type thus needs exactly two deletions; after only one, the storage would leak.
  static void operator delete(void* block) noexcept {
    if (++deletes == 1) {
      ::new (block) Reborn;
      return;
    }
    ::operator delete(block);
  }
  static inline int deletes = 0;
};

TEST_F(SharedPtrTest, SelfReferenceStaysWithTheLiveFirstOwner) {
  Reborn::deletes = 0;
  SharedPtr<Reborn> first(new Reborn);
  SharedPtr<Reborn> second(first.get());  // a second block for the same object
  {
    // The reference to itself was set by first and must not be taken over by second, so self
    // raises the count of first to 2 and leaves second at 1.
    SharedPtr<Reborn> self = second->shared_from_this();
    EXPECT_EQ(first.use_count(), 2);
    EXPECT_EQ(second.use_count(), 1);
  }
  // Destroys the original object although first still points at it. The address stays valid only
  // because operator delete puts a fresh object there, which first then deletes.
  second.reset();
  EXPECT_EQ(Reborn::deletes, 1);
  first.reset();
  EXPECT_EQ(Reborn::deletes, 2);
}

struct Left {
  virtual ~Left() = default;
};
struct Right {
  virtual ~Right() = default;
};
struct Both : Left, Right {};

TEST_F(SharedPtrTest, DynamicCastSharesOwnershipAndCrossCasts) {
  SharedPtr<Left> left(new Both);
  SharedPtr<Right> right = DynamicPointerCast<Right>(left);
  ASSERT_TRUE(right);
  // Right is a separate base inside Both, so its address may differ from that of Left. The
  // expected pointer is found by going down to Both and up again.
  EXPECT_EQ(right.get(), static_cast<Right*>(static_cast<Both*>(left.get())));
  EXPECT_EQ(left.use_count(), 2);
  left.reset();
  EXPECT_EQ(right.use_count(), 1);
}

TEST_F(SharedPtrTest, FailedDynamicCastIsEmptyAndTakesNoReference) {
  SharedPtr<Tracked> base(new Tracked(&deaths_));
  EXPECT_FALSE(DynamicPointerCast<Derived>(base));
  EXPECT_FALSE(DynamicPointerCast<Right>(base));
  EXPECT_FALSE(DynamicPointerCast<Derived>(SharedPtr<Tracked>()));
  EXPECT_EQ(base.use_count(), 1);

  SharedPtr<Tracked> derived(new Derived(&deaths_));
  // The temporary returned by the cast counts as an owner until the comparison is done, hence 2.
  EXPECT_EQ(DynamicPointerCast<Derived>(derived).use_count(), 2);
}

}  // namespace
