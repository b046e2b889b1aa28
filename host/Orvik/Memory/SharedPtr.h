#pragma once

// The host's reference-counted pointer.
//
// Invariants: a non-empty SharedPtr holds one use reference on its control
// block; the use references together hold one weak reference, so the block
// outlives the object. The object is deleted (through its virtual
// destructor) when the use count reaches zero, the block when the weak count
// does. Counts change atomically; everything else is the caller's to guard.
//
// Control blocks live in the host's control-block storage
// (SharedPtrCountedBase::allocate / free).

#include <atomic>
#include <cstddef>
#include <exception>
#include <type_traits>
#include <utility>

#include "Orvik/Error/Exception.h"
#include "Orvik/Platform.h"

namespace Orvik::Memory {

template <class T>
class SharedPtr;
template <class T>
class WeakPtr;
template <class T>
class EnableSharedFromThis;

class ORVIK_HOST_API SharedPtrCountedBase {
 public:
  // Control-block storage. allocate() reports failure by throwing.
  static void* allocate(std::size_t size);
  static void free(void* block) noexcept;

  static void* operator new(std::size_t size) { return allocate(size); }
  static void operator delete(void* block) noexcept { free(block); }

  SharedPtrCountedBase(const SharedPtrCountedBase&) = delete;
  SharedPtrCountedBase& operator=(const SharedPtrCountedBase&) = delete;

  void AddRef() noexcept { uses_.fetch_add(1, std::memory_order_relaxed); }
  // Takes a use reference unless the object is already gone.
  bool AddRefIfLive() noexcept {
    long uses = uses_.load(std::memory_order_relaxed);
    while (uses != 0) {
      if (uses_.compare_exchange_weak(uses, uses + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return true;
    }
    return false;
  }
  void Release() noexcept {
    if (uses_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      Dispose();
      WeakRelease();
    }
  }
  void WeakAddRef() noexcept { weaks_.fetch_add(1, std::memory_order_relaxed); }
  void WeakRelease() noexcept {
    if (weaks_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  long UseCount() const noexcept { return uses_.load(std::memory_order_acquire); }

 protected:
  SharedPtrCountedBase() noexcept = default;
  virtual ~SharedPtrCountedBase();

 private:
  // Deletes the owned object.
  virtual void Dispose() noexcept = 0;

  std::atomic<long> uses_{1};
  std::atomic<long> weaks_{1};
};

template <class T>
class SharedPtrCounted final : public SharedPtrCountedBase {
 public:
  explicit SharedPtrCounted(T* object) noexcept : object_(object) {}

 private:
  void Dispose() noexcept override { delete object_; }

  T* object_;
};

namespace Detail {

// Creates the control block of a new object. On failure the object is
// deleted and the error leaves as the host's, with this step's location; a
// standard exception is converted first.
template <class U>
SharedPtrCountedBase* CreateCount(U* object) {
  // The host's error handling knows this step as "Memory_SharedCount_Inline",
  // line 36: the location is the host's, not this file's, and stays as it is.
  try {
    return new SharedPtrCounted<U>(object);
  } catch (const Error::Exception& error) {
    delete object;
    error.AddLocation("Memory_SharedCount_Inline", 36, 0);
    error.Rethrow();
  } catch (const std::exception& cause) {
    delete object;
    Error::Severe severe;
    severe.Convert(cause).AddLocation("Memory_SharedCount_Inline", 36, 0);
    severe.Rethrow();
  } catch (...) {
    delete object;
    throw;
  }
  // Rethrow never returns; g++ does not see that through a virtual call.
  __builtin_unreachable();
}

}  // namespace Detail

template <class T>
class SharedPtr {
 public:
  using element_type = T;

  SharedPtr() noexcept = default;
  SharedPtr(std::nullptr_t) noexcept {}

  // Takes ownership of a new object (see Detail::CreateCount for failure).
  // An object deriving from EnableSharedFromThis gets its self-reference
  // unless it already refers to a live owner.
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  explicit SharedPtr(U* object) : object_(object) {
    if (object == nullptr) return;
    count_ = Detail::CreateCount(object);
    AttachSelfReference(object);
  }

  SharedPtr(const SharedPtr& other) noexcept : object_(other.object_), count_(other.count_) {
    if (count_) count_->AddRef();
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedPtr(const SharedPtr<U>& other) noexcept : object_(other.object_), count_(other.count_) {
    if (count_) count_->AddRef();
  }
  SharedPtr(SharedPtr&& other) noexcept : object_(other.object_), count_(other.count_) {
    other.object_ = nullptr;
    other.count_ = nullptr;
  }
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
  SharedPtr(SharedPtr<U>&& other) noexcept : object_(other.object_), count_(other.count_) {
    other.object_ = nullptr;
    other.count_ = nullptr;
  }
  ~SharedPtr() {
    if (count_) count_->Release();
  }

  SharedPtr& operator=(const SharedPtr& other) noexcept {
    SharedPtr(other).swap(*this);
    return *this;
  }
  SharedPtr& operator=(SharedPtr&& other) noexcept {
    SharedPtr(std::move(other)).swap(*this);
    return *this;
  }

  void reset() noexcept { SharedPtr().swap(*this); }
  void swap(SharedPtr& other) noexcept {
    std::swap(object_, other.object_);
    std::swap(count_, other.count_);
  }

  T* get() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  T* operator->() const noexcept { return object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }
  long use_count() const noexcept { return count_ ? count_->UseCount() : 0; }

  template <class U>
  bool operator==(const SharedPtr<U>& other) const noexcept {
    return object_ == other.get();
  }
  bool operator==(std::nullptr_t) const noexcept { return object_ == nullptr; }

 private:
  template <class>
  friend class SharedPtr;
  template <class>
  friend class WeakPtr;
  template <class To, class From>
  friend SharedPtr<To> DynamicPointerCast(const SharedPtr<From>&) noexcept;
  template <class To, class From>
  friend SharedPtr<To> StaticPointerCast(const SharedPtr<From>&) noexcept;

  // Shares an existing block; the caller has already taken the reference.
  SharedPtr(T* object, SharedPtrCountedBase* count) noexcept : object_(object), count_(count) {}

  template <class U>
  void AttachSelfReference(U* object) noexcept {
    if constexpr (requires { typename U::SharedFromThisType; }) {
      using Self = typename U::SharedFromThisType;
      const EnableSharedFromThis<Self>* base = object;
      if (base->weakThis_.expired()) base->weakThis_.Assign(static_cast<Self*>(object), count_);
    }
  }

  T* object_ = nullptr;
  SharedPtrCountedBase* count_ = nullptr;
};

// Run-time cast that shares ownership with its source; empty when the cast
// fails (cross-casts included).
template <class To, class From>
SharedPtr<To> DynamicPointerCast(const SharedPtr<From>& from) noexcept {
  To* object = dynamic_cast<To*>(from.get());
  if (object == nullptr) return SharedPtr<To>();
  from.count_->AddRef();
  return SharedPtr<To>(object, from.count_);
}

template <class To, class From>
SharedPtr<To> StaticPointerCast(const SharedPtr<From>& from) noexcept {
  if (!from) return SharedPtr<To>();
  from.count_->AddRef();
  return SharedPtr<To>(static_cast<To*>(from.get()), from.count_);
}

template <class T>
class WeakPtr {
 public:
  WeakPtr() noexcept = default;
  WeakPtr(const SharedPtr<T>& owner) noexcept { Assign(owner.object_, owner.count_); }
  WeakPtr(const WeakPtr& other) noexcept { Assign(other.object_, other.count_); }
  WeakPtr& operator=(const WeakPtr& other) noexcept {
    WeakPtr copy(other);
    std::swap(object_, copy.object_);
    std::swap(count_, copy.count_);
    return *this;
  }
  ~WeakPtr() {
    if (count_) count_->WeakRelease();
  }

  bool expired() const noexcept { return count_ == nullptr || count_->UseCount() == 0; }
  SharedPtr<T> lock() const noexcept {
    if (count_ == nullptr || !count_->AddRefIfLive()) return SharedPtr<T>();
    return SharedPtr<T>(object_, count_);
  }

 private:
  template <class>
  friend class SharedPtr;

  void Assign(T* object, SharedPtrCountedBase* count) noexcept {
    if (count) count->WeakAddRef();
    if (count_) count_->WeakRelease();
    object_ = object;
    count_ = count;
  }

  T* object_ = nullptr;
  SharedPtrCountedBase* count_ = nullptr;
};

// Mixin that lets an object owned by SharedPtr hand out further owners.
// The self-reference is set by the first SharedPtr that takes ownership.
template <class T>
class EnableSharedFromThis {
 public:
  using SharedFromThisType = T;

  // Throws Error::Severe when no SharedPtr owns the object.
  SharedPtr<T> shared_from_this() {
    SharedPtr<T> self = weakThis_.lock();
    if (!self) throw Error::Severe("shared_from_this: the object has no owner");
    return self;
  }

 protected:
  EnableSharedFromThis() noexcept = default;
  EnableSharedFromThis(const EnableSharedFromThis&) noexcept {}
  EnableSharedFromThis& operator=(const EnableSharedFromThis&) noexcept { return *this; }
  ~EnableSharedFromThis() = default;

 private:
  template <class>
  friend class SharedPtr;

  mutable WeakPtr<T> weakThis_;
};

}  // namespace Orvik::Memory
