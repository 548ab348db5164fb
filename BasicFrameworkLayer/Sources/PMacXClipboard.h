// PMacXClipboard: the framework's clipboard over a clipboard store of two
// flavours (UTF-16 text and text in the system encoding), and the store a
// background process installs: an in-process one, as it has no display.
#pragma once

#include <cstdint>

#include "GBuffer.h"
#include "GClipboard.h"
#include "GMutex.h"

// The clipboard service the framework's clipboard talks to: a set of
// flavours, each a run of bytes. Calls report 0 or a negative status.
class PClipboardStore {
 public:
  static constexpr uint32_t kUnicodeFlavor = 0x75747874;  // 'utxt': UTF-16, host order
  static constexpr uint32_t kTextFlavor = 0x54455854;     // 'TEXT': the system encoding
  static constexpr int kNoFlavorErr = -102;               // the flavour is not held

  virtual ~PClipboardStore();

  // The store can be used now.
  virtual int Open() = 0;
  // The byte count of a flavour; kNoFlavorErr when it is not held.
  virtual int GetFlavorSize(uint32_t flavor, int64_t* size) = 0;
  // Up to size bytes of a flavour into out (its length is the count given).
  virtual int GetFlavorData(uint32_t flavor, int64_t size, GBuffer& out) = 0;
  // Removes every flavour.
  virtual int Clear() = 0;
  // Adds or replaces a flavour.
  virtual int PutFlavor(uint32_t flavor, const GBuffer& bytes) = 0;
};

// A store held in this process's memory. Safe from any thread.
class PInProcessClipboardStore : public PClipboardStore {
 public:
  int Open() override;
  int GetFlavorSize(uint32_t flavor, int64_t* size) override;
  int GetFlavorData(uint32_t flavor, int64_t size, GBuffer& out) override;
  int Clear() override;
  int PutFlavor(uint32_t flavor, const GBuffer& bytes) override;

 private:
  // The held bytes of a flavour, or null. Called with the mutex held.
  GBuffer* Find(uint32_t flavor);

  GMutex mutex_;
  bool hasUnicode_ = false;
  bool hasText_ = false;
  GBuffer unicode_;
  GBuffer text_;
};

// The clipboard. Platform failures never surface: reading gives empty text
// or 0, writing stops at the first failing step. Callable from any thread:
// each operation is atomic with respect to the other users of this
// clipboard (a size query and the read that follows it cannot be split by
// a write); other users of the same store are not held off.
class PMacXClipboard : public GClipboard {
 public:
  // Over a new in-process store: what platform start installs with
  // GClipboard::SetInstance(new PMacXClipboard).
  PMacXClipboard();
  // Over store, which the clipboard owns from then on.
  explicit PMacXClipboard(PClipboardStore* store);
  ~PMacXClipboard() override;

  // The byte size of the held text: of the system-encoding flavour, else of
  // the UTF-16 one; 0 when neither is held or a call fails.
  int HasText() override;
  // The UTF-16 flavour when held, else the system-encoding one; else empty.
  void GetText(GString& out) override;
  // Clears the store and puts the text, its line ends made the platform's,
  // as UTF-16 and in the system encoding.
  void SetText(const GString& text) override;
  // Clears the store and puts the bytes, unchanged, as system-encoding text.
  void SetRawText(const GBuffer& bytes) override;

 private:
  // The whole flavour into out; false when absent, empty or cut short.
  bool ReadFlavor(uint32_t flavor, GBuffer& out);

  PClipboardStore* store_;
  // Held for a whole operation: the store's calls lock one at a time only.
  GMutex mutex_;
};
