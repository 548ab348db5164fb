// A test element for containers: it knows its own address, so an element
// moved or copied as raw bytes points elsewhere, and it counts live copies.
#pragma once

namespace test {

struct Anchored {
  static inline int live = 0;
  explicit Anchored(int v) : value(v) { ++live; }
  Anchored(const Anchored& other) : value(other.value) { ++live; }
  Anchored(Anchored&& other) noexcept : value(other.value) { ++live; }
  Anchored& operator=(const Anchored& other) {
    value = other.value;
    return *this;
  }
  ~Anchored() { --live; }
  // False for an element that was copied or moved as raw bytes.
  bool AtHome() const { return self == this; }

  const Anchored* self = this;
  int value;
};

}  // namespace test
