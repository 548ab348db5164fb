// The input-stream bases and the default skip.
#include "GInStream.h"

#include <algorithm>

#include "GBuffer.h"

namespace {
// Also keeps the count cast to int within range.
constexpr int64_t kSkipChunk = 1048576;
}  // namespace

GInStream::~GInStream() = default;

int64_t GInStream::Skip(int64_t n) {
  int64_t total = 0;
  if (n <= 0)
    return 0;
  GBuffer scratch;
  while (n > 0) {
    int count = Read(scratch, static_cast<int>(std::min(n, kSkipChunk)));
    // Zero or -1 ends the skip early: Skip(3000000) with 2000000 bytes left reads 1048576, then
    // 951424, and returns 2000000.
    if (count <= 0)
      break;
    n -= count;
    total += count;
  }
  return total;
}

GBufferedInStream::~GBufferedInStream() = default;
