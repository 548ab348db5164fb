// GClipboard: the framework's interface to the system's text clipboard, and
// its process-wide instance.
#pragma once

#include "GNonCopyable.h"

class GBuffer;
class GString;

// The clipboard. Platform failures never surface: reading gives empty text.
class GClipboard : GNonCopyable {
 public:
  virtual ~GClipboard();

  // Non-zero when plain text is on the clipboard.
  virtual int HasText() = 0;
  // The clipboard's text, or an empty text.
  virtual void GetText(GString& out) = 0;
  // Replaces the clipboard's contents by the text.
  virtual void SetText(const GString& text) = 0;
  // Replaces the clipboard's contents by the bytes as plain text.
  virtual void SetRawText(const GBuffer& bytes) = 0;

  // Deletes the installed clipboard and installs clipboard (which may be
  // null); the instance owns it from then on. Platform start and stop.
  static void SetInstance(GClipboard* clipboard);
  // The installed clipboard, or null.
  static GClipboard* GetInstance();
};
