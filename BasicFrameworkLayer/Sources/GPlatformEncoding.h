// Encodings known to the operating system (the system's text encoding, the
// Japanese encoding), reached through a process-wide factory.
#pragma once

#include "GEncoding.h"

// An encoding whose conversions to and from UTF-16 and whose normalisation
// are done by the operating system.
class GPlatformEncoding : public GCustomEncoding {
 public:
  // The system's text encoding (UTF-8) from the installed factory; no
  // reference is added. Aborts when no factory is installed.
  static GPlatformEncoding* GetSystemEncoding();
  // The Japanese encoding (Shift_JIS) from the installed factory.
  static GPlatformEncoding* GetJapaneseEncoding();

  // The glyph name of the Unicode character that the code decodes to.
  void GetGlyphName(const GCharCode& code, GBuffer& glyphName) const override;
  // The bytes of the glyph's character in this encoding, or the empty code.
  void GetCharCode(const GBuffer& glyphName, GCharCode& code) const override;
  // Brings UTF-16 text into normalisation form C in place.
  virtual void NormalizeUnicode(GBuffer& utf16) const = 0;

 protected:
  GPlatformEncoding() = default;
};

// Makes and caches the platform encodings. Safe to use from several threads.
class GPlatformEncodingFactory {
 public:
  // No reference is added for the caller; the factory keeps the object alive.
  virtual GPlatformEncoding* GetSystemEncoding() = 0;
  virtual GPlatformEncoding* GetJapaneseEncoding() = 0;
  virtual ~GPlatformEncodingFactory();

  // The installed factory, or null before platform start and after stop.
  static GPlatformEncodingFactory* Get();
  // Deletes the installed factory and installs factory (may be null).
  static void Set(GPlatformEncodingFactory* factory);

 protected:
  GPlatformEncodingFactory() = default;
  GPlatformEncodingFactory(const GPlatformEncodingFactory&) = delete;
  GPlatformEncodingFactory& operator=(const GPlatformEncodingFactory&) = delete;
};
