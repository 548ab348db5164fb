// GArray: the framework's growable array, with walkers that stay valid while
// the array changes under them.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "GAllocator.h"
#include "GException.h"
#include "GNonCopyable.h"

template <class T>
class GArray;

// One walk over a GArray, registered with the array for its duration: the
// array corrects the walker on every insertion and removal so that the walk
// neither skips nor repeats an element, and marks it when the array is
// destroyed. Lives on the walking function's stack:
//   for (GArrayIterator<T> it(array); it.Next();) Use(it.Get());
template <class T>
class GArrayIterator : GNonCopyable {
 public:
  enum State { kNormal = 0, kArrayDestroyed = 1, kCurrentRemoved = 2 };

  // Registers a forward walk from the first element, or a backward walk from
  // the last one.
  explicit GArrayIterator(GArray<T>& array, bool backward = false)
      : array_(&array), backward_(backward), index_(backward ? array.count_ : -1) {
    next_ = array.iterators_;
    array.iterators_ = this;
  }

  // Unregisters the walk, unless the array no longer exists.
  ~GArrayIterator() {
    if (state_ != kArrayDestroyed)
      array_->Unlink(this);
  }

  // Steps to the next element of the walk; false when the walk has ended or
  // the array was destroyed.
  bool Next() {
    if (state_ == kArrayDestroyed)
      return false;
    state_ = kNormal;
    if (backward_) {
      if (--index_ < 0) {
        index_ = -1;
        return false;
      }
    } else if (++index_ >= array_->count_) {
      index_ = array_->count_;
      return false;
    }
    return true;
  }

  // The element last stepped to; valid after Next() returned true and until
  // that element is removed.
  T& Get() const { return array_->data_[index_]; }
  int GetIndex() const { return index_; }
  State GetState() const { return static_cast<State>(state_); }

 private:
  friend class GArray<T>;

  GArray<T>* array_;
  bool backward_;
  int index_;
  int state_ = kNormal;
  GArrayIterator* next_ = nullptr;
};

// A contiguous run of elements in memory from GAllocator; capacity doubles as
// it grows and never shrinks. Elements are read by index by their owner.
// Not synchronised: the owner's GMutex guards a shared array, and walkers
// change the array only from the walking thread. Allocation failures throw
// GMemoryException and leave the array unchanged.
template <class T>
class GArray {
 public:
  static_assert(alignof(T) <= alignof(std::max_align_t));

  // An empty array; allocates nothing.
  GArray() = default;
  GArray(const GArray& other) { Append(other.data_, other.count_); }
  // Takes over other's elements and walkers; other becomes empty.
  GArray(GArray&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        count_(std::exchange(other.count_, 0)),
        iterators_(std::exchange(other.iterators_, nullptr)) {
    for (GArrayIterator<T>* it = iterators_; it != nullptr; it = it->next_)
      it->array_ = this;
  }

  // Destroys the elements from the last to the first and gives the storage
  // back; walkers still registered learn that the array is gone.
  ~GArray() {
    if (capacity_ != 0) {
      DestroyElements();
      FreeElements(data_, capacity_);
    }
    for (GArrayIterator<T>* it = iterators_; it != nullptr; it = it->next_) {
      it->index_ = -1;
      it->state_ = GArrayIterator<T>::kArrayDestroyed;
    }
  }

  // Destroys the elements (the storage is kept) and appends copies of
  // other's.
  GArray& operator=(const GArray& other) {
    if (this == &other)
      return *this;
    DestroyElements();
    Append(other.data_, other.count_);
    return *this;
  }

  // Inserts a copy of element at index (0 to count) and returns it. element
  // may be an element of this array.
  T* InsertAt(int index, const T& element) { return InsertImpl(index, element); }
  T* InsertAt(int index, T&& element) { return InsertImpl(index, std::move(element)); }

  // Appends copies of the n items; nothing when n <= 0. The items may lie in
  // this array. Without walkers the array grows at most once.
  void Append(const T* items, int n) {
    if (n <= 0)
      return;
    if (iterators_ != nullptr) {
      // Walkers need their correction per element. Items inside the array are
      // re-read by index: a growth may move them, an append never shifts them.
      if (Contains(items)) {
        const ptrdiff_t offset = items - data_;
        for (int i = 0; i < n; ++i)
          InsertAt(count_, data_[offset + i]);
      } else {
        for (int i = 0; i < n; ++i)
          InsertAt(count_, items[i]);
      }
      return;
    }
    if (int64_t{count_} + n > capacity_) {
      const int capacity =
          CheckedCapacity(std::max<int64_t>(int64_t{count_} + n, 2 * int64_t{capacity_}));
      T* fresh = AllocElements(capacity);
      // The new items are copied before the old block is touched, so items of
      // this array are still where they were.
      try {
        CopyConstruct(fresh + count_, items, n);
      } catch (...) {
        FreeElements(fresh, capacity);
        throw;
      }
      MoveToNewBlock(fresh);
      capacity_ = capacity;
    } else {
      CopyConstruct(data_ + count_, items, n);
    }
    count_ += n;
  }

  // Removes the element at index; nothing when index is outside [0, count).
  void RemoveAt(int index) {
    if (index < 0 || index >= count_)
      return;
    data_[index].~T();
    --count_;
    ShiftDown(index);
    for (GArrayIterator<T>* it = iterators_; it != nullptr; it = it->next_) {
      if (it->state_ == GArrayIterator<T>::kArrayDestroyed)
        continue;
      const int b = it->index_;
      if (index < b) {
        it->index_ = b - 1;
      } else if (index == b) {
        // The next step lands on the element after (forward) or before
        // (backward) the removed one.
        it->state_ = GArrayIterator<T>::kCurrentRemoved;
        it->index_ = it->backward_ ? index : index - 1;
      }
    }
  }

  // For arrays of owned pointers: deletes the objects from the last to the
  // first and empties the array.
  void DeleteAll() {
    while (count_ > 0) {
      delete data_[count_ - 1];
      RemoveAt(count_ - 1);
    }
  }

  int GetCount() const { return count_; }
  int GetCapacity() const { return capacity_; }
  bool IsEmpty() const { return count_ == 0; }
  // The elements (null while the capacity is 0).
  T* GetData() { return data_; }
  const T* GetData() const { return data_; }
  T& operator[](int index) {
    assert(index >= 0 && index < count_);
    return data_[index];
  }
  const T& operator[](int index) const {
    assert(index >= 0 && index < count_);
    return data_[index];
  }

 private:
  friend class GArrayIterator<T>;

  static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;
  static constexpr bool kMovable = std::is_nothrow_move_constructible_v<T>;

  static int CheckedCapacity(int64_t capacity) {
    if (capacity > 0x7fffffff || uint64_t(capacity) * sizeof(T) > 0xffffffffu) {
      throw GMemoryException();
    }
    return static_cast<int>(capacity);
  }
  static T* AllocElements(int capacity) {
    return static_cast<T*>(
        GAllocator::Get()->Alloc(static_cast<unsigned>(sizeof(T) * static_cast<size_t>(capacity))));
  }
  static void FreeElements(T* data, int capacity) {
    GAllocator::Get()->Free(data, static_cast<unsigned>(sizeof(T) * static_cast<size_t>(capacity)));
  }

  bool Contains(const T* p) const {
    // Compared as addresses: p need not point into this array.
    const auto address = reinterpret_cast<uintptr_t>(p);
    const auto start = reinterpret_cast<uintptr_t>(data_);
    return data_ != nullptr && address >= start && address < start + sizeof(T) * size_t(count_);
  }

  // Elements that can neither be copied as bytes by the language's rules nor
  // moved without throwing are still moved as bytes, which every element type
  // of the framework tolerates.
  static void MoveBytes(T* to, T* from, int n) {
    std::memmove(static_cast<void*>(to), static_cast<const void*>(from), sizeof(T) * size_t(n));
  }

  // Moves the count elements into fresh and gives the old block back.
  void MoveToNewBlock(T* fresh) {
    if constexpr (kTrivial || !kMovable) {
      if (count_ > 0)
        MoveBytes(fresh, data_, count_);
    } else {
      for (int i = 0; i < count_; ++i) {
        ::new (static_cast<void*>(fresh + i)) T(std::move(data_[i]));
        data_[i].~T();
      }
    }
    if (capacity_ != 0)
      FreeElements(data_, capacity_);
    data_ = fresh;
  }

  // Moves the elements [index, count) one place up, leaving a hole at index.
  void ShiftUp(int index) {
    if constexpr (kTrivial || !kMovable) {
      MoveBytes(data_ + index + 1, data_ + index, count_ - index);
    } else {
      for (int i = count_; i > index; --i) {
        ::new (static_cast<void*>(data_ + i)) T(std::move(data_[i - 1]));
        data_[i - 1].~T();
      }
    }
  }

  // Closes the hole at index by moving [index + 1, count + 1) one place down.
  void ShiftDown(int index) {
    if constexpr (kTrivial || !kMovable) {
      MoveBytes(data_ + index, data_ + index + 1, count_ - index);
    } else {
      for (int i = index; i < count_; ++i) {
        ::new (static_cast<void*>(data_ + i)) T(std::move(data_[i + 1]));
        data_[i + 1].~T();
      }
    }
  }

  static void CopyConstruct(T* to, const T* items, int n) {
    int i = 0;
    try {
      for (; i < n; ++i)
        ::new (static_cast<void*>(to + i)) T(items[i]);
    } catch (...) {
      while (i > 0)
        to[--i].~T();
      throw;
    }
  }

  void DestroyElements() {
    while (count_ > 0)
      data_[--count_].~T();
  }

  template <class Arg>
  T* InsertImpl(int index, Arg&& element) {
    assert(index >= 0 && index <= count_);
    if (count_ == capacity_) {
      const int capacity = CheckedCapacity(count_ == 0 ? 2 : 2 * int64_t{count_});
      T* fresh = AllocElements(capacity);
      // Constructed while the old block still holds element, should it be one
      // of this array's.
      try {
        ::new (static_cast<void*>(fresh + index)) T(std::forward<Arg>(element));
      } catch (...) {
        FreeElements(fresh, capacity);
        throw;
      }
      if constexpr (kTrivial || !kMovable) {
        if (index > 0)
          MoveBytes(fresh, data_, index);
        if (count_ > index)
          MoveBytes(fresh + index + 1, data_ + index, count_ - index);
      } else {
        for (int i = 0; i < count_; ++i) {
          ::new (static_cast<void*>(fresh + (i < index ? i : i + 1))) T(std::move(data_[i]));
          data_[i].~T();
        }
      }
      if (capacity_ != 0)
        FreeElements(data_, capacity_);
      data_ = fresh;
      capacity_ = capacity;
    } else {
      // An element of this array at or after index moves up with the others;
      // it is found again by its index.
      const bool inside = Contains(&element);
      const int at = inside ? static_cast<int>(&element - data_) : -1;
      ShiftUp(index);
      auto* source = inside ? data_ + (at >= index ? at + 1 : at) : &element;
      try {
        ::new (static_cast<void*>(data_ + index)) T(std::forward<Arg>(*source));
      } catch (...) {
        ShiftDown(index);
        throw;
      }
    }
    ++count_;
    for (GArrayIterator<T>* it = iterators_; it != nullptr; it = it->next_) {
      if (it->state_ == GArrayIterator<T>::kArrayDestroyed)
        continue;
      const int b = it->index_;
      if (it->state_ == GArrayIterator<T>::kCurrentRemoved) {
        // The element taking the removed one's place is not visited.
        if (!it->backward_ && index == b + 1) {
          it->index_ = b + 1;
          continue;
        }
        if (it->backward_ && index == b)
          continue;
      }
      if (index <= b)
        it->index_ = b + 1;
    }
    return data_ + index;
  }

  void Unlink(GArrayIterator<T>* node) {
    for (GArrayIterator<T>** link = &iterators_; *link != nullptr; link = &(*link)->next_) {
      if (*link == node) {
        *link = node->next_;
        return;
      }
    }
  }

  T* data_ = nullptr;
  int capacity_ = 0;
  int count_ = 0;
  GArrayIterator<T>* iterators_ = nullptr;
};
