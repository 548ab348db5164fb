// Text helpers shared by the framework: backslash escapes, line ends, hex
// text, byte swapping of UTF-16 units, the white-space list and the bridge
// between GString and Qt's QString.
#pragma once

#include <cstdint>

class GBuffer;
class GEncoding;
class GString;
class QString;

// The framework's line-end mode: what a backslash-n escape and a converted
// line end become (CR when crWanted, then LF when lfWanted). Both are off
// until framework start sets them.
void SetLineEndMode(bool crWanted, bool lfWanted);

// Writes the printf format "%1.<n>f" into out (n from 0 to 99).
void MakeDecimalFormat(int n, GBuffer& out);

// Exchanges the two bytes of every 16-bit unit; the buffer becomes owned.
void SwapBytes16(GBuffer& buffer);
// Exchanges the two bytes of each of the byteLength / 2 units at data.
void SwapBytes16(uint16_t* data, int byteLength);

// Decodes count hex digits, two per byte, into out. A bad high digit gives
// the nibble F, a bad low digit the byte FF; an unpaired last digit is
// ignored. A decoded backslash followed by 'n' becomes the line end, followed
// by 't' a tab.
void DecodeHexText(const void* data, int count, GBuffer& out);

// Escapes UTF-16 text in place: tab -> \t; CR, LF, CR LF, LF CR -> \n;
// '"' -> \"; '\' -> \\. A trailing odd byte is dropped.
void EscapeText16(GBuffer& buffer);
// Resolves backslash escapes in place (\" \' \\ \t, and \n as the line end);
// any other escape is kept as written. EscapeText16's output reads back
// unchanged, line ends becoming the mode's line end.
void UnescapeText16(GBuffer& buffer);
// As UnescapeText16 on single bytes.
void UnescapeText8(GBuffer& buffer);
// As UnescapeText8 on Shift_JIS text: the second byte of a two-byte
// character is never taken for a backslash.
void UnescapeTextShiftJIS(GBuffer& buffer);
// Whether a Shift_JIS byte starts a two-byte character.
bool IsShiftJISLeadByte(uint8_t byte);

// Every line end (CR LF, CR, LF) becomes the mode's line end (removed when
// the mode wants neither). LF CR counts as two line ends.
void ConvertLineEnds16(GBuffer& buffer);
void ConvertLineEnds8(GBuffer& buffer);

// The UTF-16 bytes of a terminated text read in enc.
GBuffer CStringToUnicode(const char* text, GEncoding* enc);

// The framework's white-space list: filled by framework start, emptied by
// framework stop.
void InitWhiteSpaceChars();
void ClearWhiteSpaceChars();

// Qt bridge through UTF-8; every character, inside the Basic Multilingual
// Plane or not, passes unchanged. Both texts end at the first NUL.
GString QStringToGString(const QString& text);
QString GStringToQString(const GString& text);
