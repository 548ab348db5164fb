// The output-stream base with its default operations, and the text writer.
#include "GOutStream.h"

#include "GEncoding.h"
#include "GPlatformUtilities.h"
#include "GString.h"

GOutStream::~GOutStream() = default;

uint64_t GOutStream::Skip(uint64_t /*count*/) {
  return 0;
}

void GOutStream::Rewind() {}

void GOutStream::Flush() {}

GText2BinStream::GText2BinStream(GOutStream* inner, GEncoding* encoding, bool ownsInner)
    : encoding_(encoding),
      inner_(inner),
      ownsInner_(ownsInner),
      crWanted_(PlatformUsesCRLineEnd() != 0),
      lfWanted_(PlatformUsesLFLineEnd() != 0) {
  // If writing the mark or encoding CR and LF throws, the destructor never runs for this
  // half-built object, so this handler is the only place an owned inner can be freed before the
  // exception goes on.
  try {
    if (encoding_->IsNamed(GUnicodeEncoding::Get()->GetName())) {
      static const uint8_t kLittle[2] = {0xFF, 0xFE};
      static const uint8_t kBig[2] = {0xFE, 0xFF};
      inner_->Write(GBuffer(IsHostBigEndian() ? kBig : kLittle, 2));
    }
    // CR and LF are encoded once here so WriteEOL writes ready bytes for every line; under UTF-16
    // each becomes two bytes.
    GString("\r").GetBytes(crBytes_, encoding_);
    GString("\n").GetBytes(lfBytes_, encoding_);
  } catch (...) {
    // The caller handed inner over: it must not leak when construction fails.
    if (ownsInner_)
      delete inner_;
    throw;
  }
}

GText2BinStream::~GText2BinStream() {
  if (ownsInner_)
    delete inner_;
}

int GText2BinStream::Write(const GBuffer& bytes) {
  return inner_->Write(bytes);
}

void GText2BinStream::WriteText(const GString& text) {
  GBuffer bytes;
  text.GetBytes(bytes, encoding_);
  inner_->Write(bytes);
}

void GText2BinStream::WriteQuoted(const GString& text) {
  GString quoted(text);
  quoted.EscapeAndQuote();
  WriteText(quoted);
}

// CR goes before LF, so with both flags set the line end is CR LF; with neither flag nothing is
// written.
void GText2BinStream::WriteEOL() {
  if (crWanted_)
    inner_->Write(crBytes_);
  if (lfWanted_)
    inner_->Write(lfBytes_);
}

GString GetLineEnd() {
  // Built in the same CR-then-LF order as WriteEOL, so the text matches what that method writes.
  GString lineEnd("");
  if (PlatformUsesCRLineEnd())
    lineEnd.Append(GString("\r"));
  if (PlatformUsesLFLineEnd())
    lineEnd.Append(GString("\n"));
  return lineEnd;
}
