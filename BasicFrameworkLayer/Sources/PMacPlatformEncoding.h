// The platform encodings of this system: iconv conversions selected by an
// encoding number, normalisation through QtCore, and the factory that caches
// them.
#pragma once

#include <cstdint>
#include <mutex>

#include "GBuffer.h"
#include "GHashTable.h"
#include "GPlatformEncoding.h"

// One operating-system encoding, named "MacPlatformEncoding_TextEncoding"
// followed by its number in decimal.
class PMacPlatformEncoding : public GPlatformEncoding {
 public:
  // Encoding numbers with a conversion on this system; any other number
  // makes an encoding whose conversions fail.
  static constexpr uint32_t kMacRoman = 0;
  static constexpr uint32_t kJapanese = 1;     // Shift_JIS
  static constexpr uint32_t kUnicode = 0x100;  // UTF-16 in host byte order
  static constexpr uint32_t kISOLatin1 = 0x201;
  static constexpr uint32_t kWindowsLatin1 = 0x500;
  static constexpr uint32_t kASCII = 0x600;
  static constexpr uint32_t kUTF8 = 0x8000100;

  // Installs the normalisation routine.
  explicit PMacPlatformEncoding(uint32_t encodingNumber);
  // Removes the normalisation routine.
  ~PMacPlatformEncoding() override;

  uint32_t GetEncodingNumber() const { return encodingNumber_; }

  // Bytes that are not valid in this encoding fail with an empty output.
  int ConvertToUnicode(const GBuffer& in, const GEncoding* target, GBuffer& out) const override;
  const GBuffer& GetName() const override;
  // Stops at the first character this encoding cannot represent: kSubstituted
  // with the converted prefix, or kFailed when nothing was converted.
  int ConvertFromUnicode(const GBuffer& utf16, GBuffer& out) const override;
  // Normalisation form C through the installed routine; unchanged when none.
  void NormalizeUnicode(GBuffer& utf16) const override;

 private:
  uint32_t encodingNumber_;
  GBuffer name_;
};

// The factory of this system: one cached PMacPlatformEncoding per number.
class PMacPlatformEncodingFactory : public GPlatformEncodingFactory {
 public:
  PMacPlatformEncodingFactory();
  // Releases every encoding made; strings still holding one keep it.
  ~PMacPlatformEncodingFactory() override;

  GPlatformEncoding* GetSystemEncoding() override;
  GPlatformEncoding* GetJapaneseEncoding() override;
  // The cached encoding for number, made on first use; no reference added.
  PMacPlatformEncoding* GetEncoding(uint32_t number);

 private:
  PMacPlatformEncoding* GetEncodingLocked(uint32_t number);

  std::mutex mutex_;                                   // guards everything below
  GHashTable<uint32_t, PMacPlatformEncoding*> cache_;  // one reference each
  PMacPlatformEncoding* japaneseEncoding_ = nullptr;   // a reference of its own
  int64_t systemEncodingNumber_ = -1;
  PMacPlatformEncoding* systemEncoding_ = nullptr;  // a reference of its own
};

// The normalisation routine of the platform encodings: replaces UTF-16 text
// by its normalisation form C.
using PMacNormalizeFunction = void (*)(GBuffer& utf16);
void PMacSetNormalizeFunction(PMacNormalizeFunction function);
void PMacClearNormalizeFunction();

// An object the platform layer keeps for the process; platform stop installs
// null, which deletes it.
class PMacGlobalObject {
 public:
  virtual ~PMacGlobalObject() = default;
};
// Deletes the object kept so far and keeps object (may be null).
void PMacSetGlobalObject(PMacGlobalObject* object);
// Closes the platform component kept for the process, if any; returns 1.
// This system keeps none.
int PMacCloseGlobalComponent();
