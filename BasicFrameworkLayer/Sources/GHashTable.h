// GHashTable: the framework's associative container, open addressing with
// linear probing over a prime number of slots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

#include "GAllocator.h"
#include "GException.h"

// The smallest table size >= n: one of a fixed list of primes up to 43853,
// beyond that 43853 doubled as often as needed. Any n <= 7 gives 7.
int NextHashSize(int n);

namespace ghash_detail {

inline unsigned FoldBits(uint64_t value) {
  return static_cast<unsigned>(value ^ (value >> 32));
}

}  // namespace ghash_detail

// Hash and equality of a key type. Integers and enums hash to their value
// (zero-extended; 64-bit values folded), pointers to their address, class
// keys through their Hash() or, failing that, GetValue(), a std::pair to the
// XOR of both parts' hashes. Specialise for other key types.
template <class K>
struct GHashTraits {
  static unsigned Hash(const K& key) {
    if constexpr (std::is_enum_v<K>) {
      return GHashTraits<std::underlying_type_t<K>>::Hash(
          static_cast<std::underlying_type_t<K>>(key));
    } else if constexpr (std::is_integral_v<K>) {
      using U = std::make_unsigned_t<K>;
      if constexpr (sizeof(K) <= sizeof(unsigned)) {
        return static_cast<unsigned>(static_cast<U>(key));
      } else {
        return ghash_detail::FoldBits(static_cast<uint64_t>(static_cast<U>(key)));
      }
    } else if constexpr (std::is_pointer_v<K>) {
      return ghash_detail::FoldBits(reinterpret_cast<uintptr_t>(key));
    } else if constexpr (requires { key.Hash(); }) {
      return static_cast<unsigned>(key.Hash());
    } else {
      return static_cast<unsigned>(key.GetValue());
    }
  }
  static bool Equal(const K& a, const K& b) { return a == b; }
};

// A two-part key: (a, b) and (b, a) share a hash but are different keys.
template <class A, class B>
struct GHashTraits<std::pair<A, B>> {
  static unsigned Hash(const std::pair<A, B>& key) {
    return GHashTraits<A>::Hash(key.first) ^ GHashTraits<B>::Hash(key.second);
  }
  static bool Equal(const std::pair<A, B>& a, const std::pair<A, B>& b) {
    return GHashTraits<A>::Equal(a.first, b.first) && GHashTraits<B>::Equal(a.second, b.second);
  }
};

// Map from K to V in one array of slots from GAllocator. A slot holds a key, a
// value and a control word: bit 31 set while the slot is occupied, bits 0-30
// the number of stored keys whose home (hash mod capacity) is this slot's
// index, wherever they are stored. A lookup walks on from the home index until
// it has seen that many keys of the home, stepping over free slots and keys of
// other homes, so removal never moves other entries. Slots of keys that are
// not plain numbers or pointers also keep the key's hash, so probing and
// growth never hash a stored key again.
//
// Owners read entries directly: walk slots 0 .. GetCapacity() - 1 and take the
// occupied ones, or read a found entry at the slot Find returns through its
// out-parameter. Not synchronised: the owner's GMutex guards a shared table.
// Allocation failures throw GMemoryException.
template <class K, class V, class Traits = GHashTraits<K>>
class GHashTable {
 public:
  // An empty table of 7 slots.
  GHashTable() : slots_(AllocSlots(kInitialCapacity)), capacity_(kInitialCapacity) {}

  // The same entries in the same slots.
  GHashTable(const GHashTable& other)
      : slots_(AllocSlots(other.capacity_)), capacity_(other.capacity_) {
    try {
      CopyEntries(other);
    } catch (...) {
      FreeSlots(slots_, capacity_);
      throw;
    }
  }

  ~GHashTable() {
    Clear();
    FreeSlots(slots_, capacity_);
  }

  // Replaces the entries by copies of other's, slot for slot. The walk counter
  // keeps its value.
  GHashTable& operator=(const GHashTable& other) {
    if (this == &other)
      return *this;
    Clear();
    Slot* fresh = AllocSlots(other.capacity_);
    FreeSlots(slots_, capacity_);
    slots_ = fresh;
    capacity_ = other.capacity_;
    CopyEntries(other);
    return *this;
  }

  // The key's home index (>= 0) with the slot that holds it in slot, or -1
  // when absent (slot then holds the last index probed).
  int Find(const K& key, int& slot) const {
    bool found;
    const int home = Probe(key, Traits::Hash(key), slot, found);
    return found ? home : -1;
  }

  // As Find when the key is present. When absent: the complement of the home
  // index (negative), with slot the index where the key is to be stored.
  int FindSlot(const K& key, int& slot) const { return FindSlot(key, Traits::Hash(key), slot); }

  // The stored value of key, or null.
  V* FindValue(const K& key) {
    int slot;
    return Find(key, slot) >= 0 ? &ValueAt(slot) : nullptr;
  }
  const V* FindValue(const K& key) const {
    int slot;
    return Find(key, slot) >= 0 ? &ValueAt(slot) : nullptr;
  }

  // Inserts key -> value, or assigns value to key's stored value. Grows right
  // after an insertion that brings the count to 3/4 of the capacity.
  void Insert(const K& key, const V& value) { InsertImpl(key, value); }
  void Insert(const K& key, V&& value) { InsertImpl(key, std::move(value)); }

  // Removes key's entry; nothing when absent.
  void Remove(const K& key) {
    int slot;
    const int home = Find(key, slot);
    if (home < 0)
      return;
    DestroyEntry(slot);
    slots_[slot].control &= ~kOccupied;
    slots_[home].control -= 1;
    --count_;
  }

  // Destroys every entry; the capacity is kept and every control word is 0.
  void Clear() {
    for (int i = 0; i < capacity_; ++i) {
      if (IsOccupied(i)) {
        DestroyEntry(i);
        --count_;
      }
      slots_[i].control = 0;
    }
  }

  // Copies other's entries slot for slot. The capacities must be equal and
  // this table empty (every control word 0).
  void CopyEntries(const GHashTable& other) {
    int i = 0;
    try {
      for (; i < capacity_; ++i) {
        const Slot& from = other.slots_[i];
        if (from.control & kOccupied)
          ConstructEntry(i, *from.Key(), *from.Value(), StoredHash(from));
        slots_[i].control = from.control;
      }
    } catch (...) {
      // Home counts of a partial copy would send lookups round forever.
      for (int j = 0; j < i; ++j) {
        if (IsOccupied(j))
          DestroyEntry(j);
        slots_[j].control = 0;
      }
      count_ = 0;
      throw;
    }
    count_ = other.count_;
  }

  int GetCapacity() const { return capacity_; }
  int GetCount() const { return count_; }
  bool IsOccupied(int slot) const { return (slots_[slot].control & kOccupied) != 0; }
  // Number of stored keys whose home index is slot.
  int GetHomeCount(int slot) const { return static_cast<int>(HomeCount(slot)); }
  // The whole control word of slot.
  uint32_t GetControlWord(int slot) const { return slots_[slot].control; }
  // Key and value of an occupied slot.
  const K& KeyAt(int slot) const { return *slots_[slot].Key(); }
  V& ValueAt(int slot) { return *slots_[slot].Value(); }
  const V& ValueAt(int slot) const { return *slots_[slot].Value(); }

  // Calls f(key, value) for every entry in slot order. f must not insert or
  // remove.
  template <class F>
  void ForEach(F&& f) {
    for (int i = 0; i < capacity_; ++i) {
      if (IsOccupied(i))
        f(KeyAt(i), ValueAt(i));
    }
  }
  template <class F>
  void ForEach(F&& f) const {
    for (int i = 0; i < capacity_; ++i) {
      if (IsOccupied(i))
        f(KeyAt(i), ValueAt(i));
    }
  }

  // Raised by code that walks the slots directly, for the walk's duration; the
  // table itself never consults it.
  int GetWalkCount() const { return walkCount_; }
  void BeginWalk() { ++walkCount_; }
  void EndWalk() { --walkCount_; }

 private:
  static constexpr int kInitialCapacity = 7;
  static constexpr uint32_t kOccupied = 0x80000000u;
  static constexpr uint32_t kHomeCountMask = 0x7fffffffu;

  static constexpr bool kCachesHash =
      !(std::is_arithmetic_v<K> || std::is_enum_v<K> || std::is_pointer_v<K>);
  struct NoHash {};

  struct Slot {
    alignas(K) unsigned char key[sizeof(K)];
    alignas(V) unsigned char value[sizeof(V)];
    uint32_t control;
    [[no_unique_address]] std::conditional_t<kCachesHash, uint32_t, NoHash> hash;

    K* Key() { return std::launder(reinterpret_cast<K*>(key)); }
    const K* Key() const { return std::launder(reinterpret_cast<const K*>(key)); }
    V* Value() { return std::launder(reinterpret_cast<V*>(value)); }
    const V* Value() const { return std::launder(reinterpret_cast<const V*>(value)); }
  };
  static_assert(alignof(Slot) <= alignof(std::max_align_t));

  // Returns the key's home index; found tells whether slot holds the key, else
  // slot is the last index probed.
  int Probe(const K& key, unsigned hash, int& slot, bool& found) const {
    const int home = static_cast<int>(hash % static_cast<unsigned>(capacity_));
    found = true;
    slot = home;
    const bool homeOccupied = IsOccupied(home);
    if (homeOccupied && Matches(home, key, hash))
      return home;
    const unsigned homeCount = HomeCount(home);
    unsigned seen = 0;
    if (homeCount != 0 && homeOccupied && StoredHome(home) == home)
      seen = 1;
    int s = home;
    while (seen < homeCount) {
      s = Next(s);
      if (!IsOccupied(s))
        continue;
      // Equal keys share their home, so equality can be tested first.
      if (Matches(s, key, hash)) {
        slot = s;
        return home;
      }
      if (StoredHome(s) == home)
        ++seen;
    }
    found = false;
    slot = s;
    return home;
  }

  int FindSlot(const K& key, unsigned hash, int& slot) const {
    bool found;
    const int home = Probe(key, hash, slot, found);
    if (found)
      return home;
    // The probe run starts at the home index, so the first free slot it meets
    // is the first free slot from the home onwards, and so is the first free
    // slot after a run without one.
    slot = FirstFree(slots_, capacity_, home);
    return ~home;
  }

  // The hash of the key stored in an occupied slot.
  static unsigned StoredHash(const Slot& slot) {
    if constexpr (kCachesHash) {
      return slot.hash;
    } else {
      return Traits::Hash(*slot.Key());
    }
  }
  int StoredHome(int slot) const {
    return static_cast<int>(StoredHash(slots_[slot]) % static_cast<unsigned>(capacity_));
  }
  bool Matches(int slot, const K& key, unsigned hash) const {
    if constexpr (kCachesHash) {
      if (slots_[slot].hash != hash)
        return false;
    }
    return Traits::Equal(KeyAt(slot), key);
  }
  int Next(int slot) const { return slot + 1 == capacity_ ? 0 : slot + 1; }
  unsigned HomeCount(int slot) const { return slots_[slot].control & kHomeCountMask; }

  static int FirstFree(const Slot* slots, int capacity, int from) {
    int s = from;
    while (slots[s].control & kOccupied)
      s = s + 1 == capacity ? 0 : s + 1;
    return s;
  }

  // A slot array with every control word 0.
  static Slot* AllocSlots(int capacity) {
    const uint64_t bytes = uint64_t{sizeof(Slot)} * static_cast<uint64_t>(capacity);
    if (bytes > 0xffffffffu)
      throw GMemoryException();
    auto* slots = static_cast<Slot*>(GAllocator::Get()->Alloc(static_cast<unsigned>(bytes)));
    for (int i = 0; i < capacity; ++i)
      slots[i].control = 0;
    return slots;
  }
  static void FreeSlots(Slot* slots, int capacity) {
    GAllocator::Get()->Free(slots,
                            static_cast<unsigned>(sizeof(Slot) * static_cast<size_t>(capacity)));
  }

  template <class KK, class VV>
  void ConstructEntry(int slot, KK&& key, VV&& value, unsigned hash) {
    Slot& s = slots_[slot];
    if constexpr (kCachesHash)
      s.hash = hash;
    ::new (static_cast<void*>(s.key)) K(std::forward<KK>(key));
    try {
      ::new (static_cast<void*>(s.value)) V(std::forward<VV>(value));
    } catch (...) {
      s.Key()->~K();
      throw;
    }
  }
  void DestroyEntry(int slot) {
    slots_[slot].Key()->~K();
    slots_[slot].Value()->~V();
  }

  template <class VV>
  void InsertImpl(const K& key, VV&& value) {
    int slot;
    const unsigned hash = Traits::Hash(key);
    const int found = FindSlot(key, hash, slot);
    if (found >= 0) {
      ValueAt(slot) = std::forward<VV>(value);
      return;
    }
    ConstructEntry(slot, key, std::forward<VV>(value), hash);
    slots_[~found].control += 1;
    slots_[slot].control |= kOccupied;
    ++count_;
    if (count_ >= capacity_ * 3 / 4)
      Grow();
  }

  // Re-hashes every entry into NextHashSize(2 * capacity) slots. Entries are
  // moved when their move cannot throw, else copied; the old entries are
  // destroyed only once all have arrived, so a failure leaves the table as it
  // was.
  void Grow() {
    const int capacity = NextHashSize(2 * capacity_);
    Slot* fresh = AllocSlots(capacity);
    int i = 0;
    try {
      for (; i < capacity_; ++i) {
        if (!IsOccupied(i))
          continue;
        const unsigned hash = StoredHash(slots_[i]);
        const int home = static_cast<int>(hash % static_cast<unsigned>(capacity));
        const int slot = FirstFree(fresh, capacity, home);
        Slot& to = fresh[slot];
        if constexpr (kCachesHash)
          to.hash = hash;
        ::new (static_cast<void*>(to.key)) K(std::move_if_noexcept(*slots_[i].Key()));
        try {
          ::new (static_cast<void*>(to.value)) V(std::move_if_noexcept(*slots_[i].Value()));
        } catch (...) {
          to.Key()->~K();
          throw;
        }
        fresh[home].control += 1;
        to.control |= kOccupied;
      }
    } catch (...) {
      for (int j = 0; j < capacity; ++j) {
        if (fresh[j].control & kOccupied) {
          fresh[j].Key()->~K();
          fresh[j].Value()->~V();
        }
      }
      FreeSlots(fresh, capacity);
      throw;
    }
    for (int j = 0; j < capacity_; ++j) {
      if (IsOccupied(j))
        DestroyEntry(j);
    }
    FreeSlots(slots_, capacity_);
    slots_ = fresh;
    capacity_ = capacity;
  }

  Slot* slots_;
  int capacity_;
  int count_ = 0;
  int walkCount_ = 0;
};
