// Text conversion through GString against glibc iconv and QString, on 1 MB of
// mixed-script text: UTF-8 to UTF-16 and back, and WinAnsi to UTF-16; and a
// short text through the platform (system) encoding against a bare iconv call.
#include <iconv.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "BenchFramework.h"
#include "GBuffer.h"
#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "GSimpleEncoding.h"
#include "GString.h"
#include "RatioReporter.h"

// After the framework's headers: Qt's keyword macros (slots, signals) would
// rewrite their identifiers.
#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace {

// Each generated text ends at the last whole paragraph that fits in this size, so a multi-byte
// sequence is never cut at the end.
constexpr size_t kTextSize = 1 << 20;

// Latin, accented Latin, Greek, Cyrillic, Hebrew, CJK, kana and characters
// outside the Basic Multilingual Plane, already in normalisation form C.
const char kMixedParagraph[] =
    "The quick brown fox jumps over the lazy dog. "
    "Caf\xC3\xA9 cr\xC3\xA8me, na\xC3\xAFve fa\xC3\xA7"
    "ade, Stra\xC3\x9F"
    "e, \xC3\x85ngstr\xC3\xB6m. "
    "\xCE\x9A\xCE\xB1\xCE\xBB\xCE\xB7\xCE\xBC\xCE\xAD\xCF\x81\xCE\xB1 "
    "\xCE\xBA\xCF\x8C\xCF\x83\xCE\xBC\xCE\xB5. "
    "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, \xD0\xBC\xD0\xB8\xD1\x80! "
    "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D. "
    "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83"
    "\x88\xE3\x80\x82 "
    "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC\xE3\x80\x82 "
    "\xF0\x9F\x98\x80 \xF0\x9F\x9A\x80 \xF0\x9D\x84\x9E\n";

// WinAnsi bytes: ASCII with accented letters, the euro sign, typographic
// quotes and dashes.
const char kWinAnsiParagraph[] =
    "Caf\xE9 cr\xE8me br\xFBl\xE9"
    "e \x96 10 \x80, \x93quoted\x94 text\x85 na\xEFve fa\xE7"
    "ade, "
    "Stra\xDF"
    "e \xA7 5 \x89 \xAB\xBB plain ASCII words follow here.\n";

// Appends whole copies while the next copy still fits in kTextSize: a 100-byte paragraph gives
// 10,485 copies, 1,048,500 bytes, with the last 76 bytes of the megabyte left unused.
std::string Repeat(const char* paragraph) {
  std::string one(paragraph);
  std::string text;
  // The reservation covers the final size, so the appends in the loop do not reallocate.
  text.reserve(kTextSize + one.size());
  while (text.size() + one.size() <= kTextSize)
    text += one;
  return text;
}

// Built once on first use and shared by every benchmark, so building the text is never timed and
// each variant converts the same bytes.
const std::string& Utf8Text() {
  static const std::string text = Repeat(kMixedParagraph);
  return text;
}

const std::string& WinAnsiText() {
  static const std::string text = Repeat(kWinAnsiParagraph);
  return text;
}

// Whole-buffer conversion with iconv; returns the bytes written.
size_t Iconv(iconv_t cd, const std::string& in, std::vector<char>& out) {
  // Resets the descriptor's shift state first, so a conversion left unfinished by an earlier call
  // does not carry over into this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  // iconv takes a non-const char**; it only reads the input and moves the pointer forward.
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = out.data();
  size_t dstLeft = out.size();
  iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  // The bytes written are the buffer size less what iconv left unused: 1,000 ASCII bytes converted
  // to UTF-16LE in a 2,016-byte buffer leave 16, so the result is 2,000.
  return out.size() - dstLeft;
}

// The UTF-16LE units come from iconv, without a byte-order mark, so the GString and iconv variants
// of UTF-16 to UTF-8 start from the same bytes; it is built again for each benchmark, outside the
// timed loop.
std::string Utf16Text() {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  // Twice the UTF-8 length bounds the UTF-16 size: a 1- to 3-byte UTF-8 sequence gives one 2-byte
  // unit and a 4-byte sequence gives two units; the 16 extra bytes are slack.
  std::vector<char> out(Utf8Text().size() * 2 + 16);
  size_t n = Iconv(cd, Utf8Text(), out);
  iconv_close(cd);
  return std::string(out.data(), n);
}

// --- UTF-8 to UTF-16 ---

void BM_Utf8ToUtf16_GString(benchmark::State& state) {
  // The GString is built before the loop, so only GetBytes into the same out buffer is timed.
  GString text(Utf8Text(), GUTF8Encoding::Get());
  GBuffer out;
  for (auto _ : state) {
    text.GetBytes(out, GUnicodeEncoding::Get());
    // DoNotOptimize on the output stops the compiler from discarding a conversion whose result is
    // never used.
    benchmark::DoNotOptimize(out.GetData());
  }
  // All three variants count throughput in UTF-8 input bytes, so their rates can be compared
  // directly.
  state.SetBytesProcessed(state.iterations() * Utf8Text().size());
}

void BM_Utf8ToUtf16_Iconv(benchmark::State& state) {
  // The descriptor is opened once; Iconv resets its state on every iteration.
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  std::vector<char> out(Utf8Text().size() * 2 + 16);
  for (auto _ : state)
    benchmark::DoNotOptimize(Iconv(cd, Utf8Text(), out));
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * Utf8Text().size());
}

void BM_Utf8ToUtf16_QString(benchmark::State& state) {
  // fromRawData wraps the static text's storage without copying it, and that storage outlives the
  // loop.
  QByteArray bytes = QByteArray::fromRawData(Utf8Text().data(), Utf8Text().size());
  for (auto _ : state) {
    // Qt builds a new QString on each iteration, while the GString and iconv variants write into a
    // buffer made before the loop.
    QString s = QString::fromUtf8(bytes);
    benchmark::DoNotOptimize(s.constData());
  }
  state.SetBytesProcessed(state.iterations() * Utf8Text().size());
}

// --- UTF-16 to UTF-8 ---

void BM_Utf16ToUtf8_GString(benchmark::State& state) {
  std::string units = Utf16Text();
  GString text(units, GUnicodeEncoding::Get());
  GBuffer out;
  for (auto _ : state) {
    text.GetBytes(out, GUTF8Encoding::Get());
    benchmark::DoNotOptimize(out.GetData());
  }
  // The rate is counted in UTF-8 bytes, which here is the size of the output and not of the UTF-16
  // input, to match the other direction.
  state.SetBytesProcessed(state.iterations() * Utf8Text().size());
}

void BM_Utf16ToUtf8_Iconv(benchmark::State& state) {
  std::string units = Utf16Text();
  iconv_t cd = iconv_open("UTF-8", "UTF-16LE");
  // Two output bytes per input byte are enough: one 2-byte unit gives at most 3 UTF-8 bytes, and a
  // 4-byte surrogate pair gives 4.
  std::vector<char> out(units.size() * 2 + 16);
  for (auto _ : state)
    benchmark::DoNotOptimize(Iconv(cd, units, out));
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * Utf8Text().size());
}

void BM_Utf16ToUtf8_QString(benchmark::State& state) {
  // Qt starts from its own UTF-16, made from the UTF-8 text, rather than from the iconv units.
  QString text = QString::fromUtf8(Utf8Text().data(), Utf8Text().size());
  for (auto _ : state) {
    QByteArray bytes = text.toUtf8();
    benchmark::DoNotOptimize(bytes.constData());
  }
  state.SetBytesProcessed(state.iterations() * Utf8Text().size());
}

// --- WinAnsi to UTF-16 ---

void BM_WinAnsiToUtf16_GString(benchmark::State& state) {
  GString text(WinAnsiText(), GWinAnsiEncoding::Get());
  GBuffer out;
  for (auto _ : state) {
    text.GetBytes(out, GUnicodeEncoding::Get());
    benchmark::DoNotOptimize(out.GetData());
  }
  state.SetBytesProcessed(state.iterations() * WinAnsiText().size());
}

void BM_WinAnsiToUtf16_Iconv(benchmark::State& state) {
  // The iconv reference uses its WINDOWS-1252 table for the same input bytes.
  iconv_t cd = iconv_open("UTF-16LE", "WINDOWS-1252");
  std::vector<char> out(WinAnsiText().size() * 2 + 16);
  for (auto _ : state)
    benchmark::DoNotOptimize(Iconv(cd, WinAnsiText(), out));
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * WinAnsiText().size());
}

void BM_WinAnsiToUtf16_QString(benchmark::State& state) {
  QStringDecoder decoder("windows-1252");
  // Qt resolves encoding names beyond its built-in ones only in some builds; without a decoder the
  // benchmark is marked as failed instead of timing nothing.
  if (!decoder.isValid()) {
    state.SkipWithError("Qt has no windows-1252 decoder");
    return;
  }
  QByteArrayView bytes(WinAnsiText().data(), WinAnsiText().size());
  for (auto _ : state) {
    QString s = decoder.decode(bytes);
    benchmark::DoNotOptimize(s.constData());
  }
  state.SetBytesProcessed(state.iterations() * WinAnsiText().size());
}

// --- A short text through the platform encoding to UTF-16 ---

// 40 bytes of UTF-8, such as an argument or a preference key.
const std::string kShortText = "/opt/FullNorvik/Watchdog/Caf\xC3\xA9 cr\xC3\xA8me -d";

void BM_ShortPlatformText_GString(benchmark::State& state) {
  // The input goes through whatever GetSystemEncoding returns on this machine, while the iconv
  // variant always reads the bytes as UTF-8.
  GString text(kShortText, GPlatformEncoding::GetSystemEncoding());
  GBuffer out;
  for (auto _ : state) {
    text.GetBytes(out, GUnicodeEncoding::Get());
    benchmark::DoNotOptimize(out.GetData());
  }
  state.SetBytesProcessed(state.iterations() * kShortText.size());
}

void BM_ShortPlatformText_Iconv(benchmark::State& state) {
  iconv_t cd = iconv_open("UTF-16LE", "UTF-8");
  std::vector<char> out(kShortText.size() * 2 + 16);
  for (auto _ : state)
    benchmark::DoNotOptimize(Iconv(cd, kShortText, out));
  iconv_close(cd);
  state.SetBytesProcessed(state.iterations() * kShortText.size());
}

BENCHMARK(BM_Utf8ToUtf16_GString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf8ToUtf16_Iconv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf8ToUtf16_QString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf16ToUtf8_GString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf16ToUtf8_Iconv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Utf16ToUtf8_QString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WinAnsiToUtf16_GString)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WinAnsiToUtf16_Iconv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WinAnsiToUtf16_QString)->Unit(benchmark::kMicrosecond);
// The two short-text benchmarks keep the default time unit, nanoseconds, since each call converts
// only 40 bytes.
BENCHMARK(BM_ShortPlatformText_GString);
BENCHMARK(BM_ShortPlatformText_Iconv);

// Time of GString over that of each reference, per direction.
void PrintTextRatios(const RatioReporter& reporter) {
  // Only times above zero are used, so a missing pair prints nothing. ShortPlatformText has no
  // QString benchmark, so at most its iconv ratio can print. For example, GString at 900 us
  // against iconv at 1,200 us prints 0.75.
  std::printf("\nRatios (time of GString / time of the reference; below 1 is faster):\n");
  for (const char* direction :
       {"Utf8ToUtf16", "Utf16ToUtf8", "WinAnsiToUtf16", "ShortPlatformText"}) {
    // Names are rebuilt from the direction and the variant, so they must match the registered
    // function names exactly, for example BM_Utf8ToUtf16_GString.
    const std::string base = std::string("BM_") + direction + "_";
    const double gstring = reporter.Time(base + "GString");
    if (gstring <= 0)
      continue;
    for (const char* reference : {"Iconv", "QString"}) {
      const double other = reporter.Time(base + reference);
      if (other <= 0)
        continue;
      std::printf("  %-15s GString/%-8s %6.2f\n", direction, reference, gstring / other);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  StartFrameworkForBenchmarks();
  // The run is passed a RatioReporter instead of the default reporter, so the times are still
  // available for the ratio table printed after all benchmarks.
  benchmark::Initialize(&argc, argv);
  // Unknown flags end the run with status 1 before anything is measured.
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintTextRatios(reporter);
  benchmark::Shutdown();
  return 0;
}
