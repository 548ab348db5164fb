// In-memory byte streams for tests of the stream readers and writers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "GBuffer.h"
#include "GInStream.h"
#include "GOutStream.h"

namespace test {

// Reads a byte vector; each Read returns at most maxChunk bytes (0: no
// limit), so that callers must cope with short reads. Counts its reads.
class MemoryInStream : public GInStream {
 public:
  explicit MemoryInStream(std::vector<uint8_t> data, int maxChunk = 0)
      : data_(std::move(data)), maxChunk_(maxChunk) {}
  explicit MemoryInStream(const std::string& text, int maxChunk = 0)
      : MemoryInStream(std::vector<uint8_t>(text.begin(), text.end()), maxChunk) {}

  GInStream* Clone() override { return nullptr; }
  int Read(GBuffer& out, int n) override {
    ++reads;
    out.Assign(nullptr, 0);
    size_t left = data_.size() - position_;
    size_t count = std::min<size_t>(n <= 0 ? 0 : static_cast<size_t>(n), left);
    if (maxChunk_ > 0)
      count = std::min<size_t>(count, static_cast<size_t>(maxChunk_));
    if (count == 0)
      return -1;
    out.Assign(data_.data() + position_, static_cast<int>(count));
    position_ += count;
    return static_cast<int>(count);
  }
  void Rewind() override {
    ++rewinds;
    position_ = 0;
  }

  int reads = 0;
  int rewinds = 0;

 private:
  std::vector<uint8_t> data_;
  size_t position_ = 0;
  int maxChunk_;
};

// Collects what is written; records calls of the other operations.
class MemoryOutStream : public GOutStream {
 public:
  explicit MemoryOutStream(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~MemoryOutStream() override {
    if (destroyed_ != nullptr)
      *destroyed_ = true;
  }

  int Write(const GBuffer& bytes) override {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.GetData());
    data.insert(data.end(), p, p + bytes.GetLength());
    return bytes.GetLength();
  }
  uint64_t Skip(uint64_t count) override {
    ++skips;
    return count;
  }
  void Rewind() override { ++rewinds; }
  void Flush() override { ++flushes; }

  std::vector<uint8_t> data;
  int skips = 0;
  int rewinds = 0;
  int flushes = 0;

 private:
  bool* destroyed_;
};

}  // namespace test
