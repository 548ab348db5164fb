// Fuzz entry: the text encodings. Byte 0 picks the source encoding, byte 1
// the target, the rest is the text: decoded to UTF-16, converted to the
// target directly and through a string, and read as a number. Text that the
// UTF-8 decoder calls well-formed must encode back to the same bytes.
#include <vector>

#include "FuzzEntries.h"
#include "GBuffer.h"
#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "GSimpleEncoding.h"
#include "GString.h"
#include "PMacPlatformEncoding.h"

namespace {

// The table encodings without an installed accessor, made once and
// released at exit.
struct OwnTableEncodings {
  OwnTableEncodings() {
    for (GEncoding* encoding : encodings)
      encoding->AddRef();
  }
  ~OwnTableEncodings() {
    for (GEncoding* encoding : encodings)
      encoding->Release();
  }
  OwnTableEncodings(const OwnTableEncodings&) = delete;
  OwnTableEncodings& operator=(const OwnTableEncodings&) = delete;

  const std::vector<GEncoding*> encodings{new GStandardEncoding, new GPDFDocEncoding,
                                          new GMacExpertEncoding};
};

std::vector<GEncoding*> AllEncodings() {
  std::vector<GEncoding*> encodings{GASCIIEncoding::Get(),
                                    GUTF8Encoding::Get(),
                                    GUnicodeEncoding::Get(),
                                    GMacRomanEncoding::Get(),
                                    GWinAnsiEncoding::Get(),
                                    GPlatformEncoding::GetSystemEncoding(),
                                    GPlatformEncoding::GetJapaneseEncoding()};
  static const OwnTableEncodings own;
  for (GEncoding* encoding : own.encodings)
    encodings.push_back(encoding);
  if (auto* factory = dynamic_cast<PMacPlatformEncodingFactory*>(GPlatformEncodingFactory::Get())) {
    for (uint32_t number : {PMacPlatformEncoding::kMacRoman, PMacPlatformEncoding::kUnicode,
                            PMacPlatformEncoding::kISOLatin1, PMacPlatformEncoding::kWindowsLatin1,
                            PMacPlatformEncoding::kASCII, 0x7777u})
      encodings.push_back(factory->GetEncoding(number));
  }
  return encodings;
}

}  // namespace

int FuzzEncodings(const uint8_t* data, size_t size) {
  if (size < 2 || size > (1u << 16))
    return 0;
  const std::vector<GEncoding*> encodings = AllEncodings();
  GEncoding* const source = encodings[data[0] % encodings.size()];
  GEncoding* const target = encodings[data[1] % encodings.size()];
  const GBuffer text(data + 2, static_cast<int>(size - 2));

  GBuffer utf16;
  const int decoded = source->ConvertToUnicode(text, GUnicodeEncoding::Get(), utf16);
  GBuffer converted;
  target->ConvertFrom(text, source, converted);

  const GString string(text, source);
  GBuffer bytes;
  string.GetBytes(bytes, target);
  string.ToInt();

  if (source == GUTF8Encoding::Get() && decoded == GEncoding::kComplete) {
    GBuffer back;
    fuzz::Check(GUTF8Encoding::Get()->ConvertFrom(utf16, GUnicodeEncoding::Get(), back) ==
                    GEncoding::kComplete,
                "well-formed UTF-8 encodes back completely");
    fuzz::Check(back == text, "well-formed UTF-8 encodes back to the same bytes");
  }
  return 0;
}
