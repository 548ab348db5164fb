// Reading dictionary-shaped text (a quoted key, a quoted value per line)
// through the buffered reader and the text reader, from memory, in UTF-16 and
// in UTF-8; and writing it back through the text writer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "BenchFramework.h"
#include "GBin2TextStream.h"
#include "GBufferedInStreamDecorator.h"
#include "GEncoding.h"
#include "GOutStream.h"
#include "GPlatformEncoding.h"
#include "GString.h"

namespace {

// The text is generated with this many lines, and each reader must count exactly this many pairs
// or lines, or the run fails.
constexpr int kLines = 10000;

// An in-memory GInStream over a string that it only references, so the string must outlive it.
// Clone is not supported and returns nullptr.
class MemoryIn : public GInStream {
 public:
  explicit MemoryIn(const std::string& bytes) : bytes_(bytes) {}
  GInStream* Clone() override { return nullptr; }
  int Read(GBuffer& out, int n) override {
    // Hands out at most n bytes from the current position. For 2,500 bytes with n 1,024, the reads
    // give 1,024, 1,024 and 452 bytes, then -1 with an empty buffer.
    int count = std::min<int>(n, static_cast<int>(bytes_.size() - position_));
    if (count <= 0) {
      out.SetLength(0);
      return -1;
    }
    out.Assign(bytes_.data() + position_, count);
    position_ += count;
    return count;
  }
  void Rewind() override { position_ = 0; }

 private:
  const std::string& bytes_;
  size_t position_ = 0;
};

// Throws the bytes away but counts them, so the write benchmark can report the encoded size.
class NullOut : public GOutStream {
 public:
  int Write(const GBuffer& bytes) override {
    written += bytes.GetLength();
    return bytes.GetLength();
  }
  size_t written = 0;
};

std::string Lines() {
  std::string text;
  for (int i = 0; i < kLines; ++i) {
    text += "\"Key number " + std::to_string(i) + "\" \"A value with \\\"quotes\\\" " +
            std::to_string(i * 7) + "\"\n";
  }
  return text;
}

const std::string& Text(bool utf16) {
  static const std::string utf8 = Lines();
  // The UTF-16 text is the UTF-8 lines encoded through GUnicodeEncoding, with the bytes FF FE put
  // in front; the readers get no encoding (nullptr) and are handed these bytes as they are.
  static const std::string wide = [] {
    GBuffer units;
    GString(utf8, GUTF8Encoding::Get()).GetBytes(units, GUnicodeEncoding::Get());
    return std::string("\xFF\xFE", 2) + std::string(units.GetData(), units.GetLength());
  }();
  return utf16 ? wide : utf8;
}

void BM_ReadQuotedPairs(benchmark::State& state) {
  // An argument of 1 selects the UTF-16 text and 0 the UTF-8 text, and both are registered.
  const std::string& bytes = Text(state.range(0) != 0);
  for (auto _ : state) {
    // The streams are built inside the timed loop, so their setup is measured with the reading and
    // each pass starts at offset 0.
    MemoryIn source(bytes);
    GBufferedInStreamDecorator buffered(&source, 1024);
    GBin2TextStream text(&buffered, nullptr);
    GString key, value;
    int pairs = 0;
    for (;;) {
      text.SkipWhiteSpace(true);
      // The loop ends on the first key or value that fails to read, which after the last line is
      // the end of the input.
      if (!text.ReadQuotedString(key))
        break;
      text.SkipWhiteSpace(false);
      if (!text.ReadQuotedString(value))
        break;
      ++pairs;
    }
    // Any count other than kLines marks the run as failed, rather than reporting a rate for a
    // partial parse.
    if (pairs != kLines)
      state.SkipWithError("lost pairs");
  }
  // The byte count includes the two leading bytes and twice the bytes per line for UTF-16, so the
  // two labels' rates are not per line.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.SetLabel(state.range(0) != 0 ? "UTF-16" : "UTF-8");
}
BENCHMARK(BM_ReadQuotedPairs)->Arg(1)->Arg(0);

void BM_ReadLines(benchmark::State& state) {
  const std::string& bytes = Text(state.range(0) != 0);
  for (auto _ : state) {
    MemoryIn source(bytes);
    GBufferedInStreamDecorator buffered(&source, 1024);
    GBin2TextStream text(&buffered, nullptr);
    GString line;
    int lines = 0;
    while (text.ReadLine(line))
      ++lines;
    if (lines != kLines)
      state.SkipWithError("lost lines");
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
  state.SetLabel(state.range(0) != 0 ? "UTF-16" : "UTF-8");
}
BENCHMARK(BM_ReadLines)->Arg(1)->Arg(0);

void BM_WriteQuotedPairs(benchmark::State& state) {
  // As in reading, 1 selects GUnicodeEncoding and 0 selects UTF-8.
  GEncoding* encoding =
      state.range(0) != 0 ? static_cast<GEncoding*>(GUnicodeEncoding::Get()) : GUTF8Encoding::Get();
  // The keys and values are built before timing, so only the writing and encoding are measured.
  std::vector<GString> keys, values;
  for (int i = 0; i < kLines; ++i) {
    keys.emplace_back(("Key number " + std::to_string(i)).c_str());
    values.emplace_back(("A value with \"quotes\" " + std::to_string(i * 7)).c_str());
  }
  size_t written = 0;
  for (auto _ : state) {
    NullOut sink;
    GText2BinStream text(&sink, encoding);
    for (int i = 0; i < kLines; ++i) {
      text.WriteQuoted(keys[i]);
      text.WriteText(GString(" "));
      text.WriteQuoted(values[i]);
      text.WriteEOL();
    }
    // Every pass writes the same text, so the last pass's count serves as the bytes per iteration.
    written = sink.written;
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(written));
  state.SetLabel(state.range(0) != 0 ? "UTF-16" : "UTF-8");
}
BENCHMARK(BM_WriteQuotedPairs)->Arg(1)->Arg(0);

}  // namespace

int main(int argc, char** argv) {
  StartFrameworkForBenchmarks();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
