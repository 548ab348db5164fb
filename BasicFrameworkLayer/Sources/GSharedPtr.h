// GSharedPtr: a reference-counted pointer with a separate, pooled count block.
#pragma once

#include "GAllocator.h"

// Shares one heap object among several holders; the last holder to let go
// deletes it. The count is not synchronised: all holders of one object stay
// on one thread or under one lock. An empty pointer allocates nothing.
template <class T>
class GSharedPtr {
 public:
  GSharedPtr() = default;
  GSharedPtr(const GSharedPtr& other) : block_(other.block_) {
    if (block_ != nullptr)
      ++block_->count;
  }
  // Releases the old object and shares the other's; safe for self-assignment.
  GSharedPtr& operator=(const GSharedPtr& other) {
    CountBlock* shared = other.block_;  // other may be *this
    if (shared != nullptr)
      ++shared->count;
    Release();
    block_ = shared;
    return *this;
  }
  ~GSharedPtr() { Release(); }

  // Drops this holder's reference (deleting the object when it was the last)
  // and leaves the pointer empty.
  void Release() {
    CountBlock* block = block_;
    block_ = nullptr;
    if (block != nullptr && --block->count <= 0) {
      delete block->object;
      delete block;
    }
  }

  // Releases the current object, then takes ownership of object (null leaves
  // the pointer empty). object must not be the one already held. When the
  // count block cannot be allocated, object is deleted and the failure passes on.
  void Reset(T* object) {
    Release();
    if (object == nullptr)
      return;
    try {
      block_ = new CountBlock(object, 1);
    } catch (...) {
      delete object;
      throw;
    }
  }

  T* Get() const { return block_ != nullptr ? block_->object : nullptr; }
  T* operator->() const { return block_->object; }
  T& operator*() const { return *block_->object; }
  explicit operator bool() const { return block_ != nullptr; }

 private:
  struct CountBlock : GFastAllocatable {
    CountBlock(T* o, int c) : object(o), count(c) {}
    T* object;
    int count;
  };

  CountBlock* block_ = nullptr;
};
