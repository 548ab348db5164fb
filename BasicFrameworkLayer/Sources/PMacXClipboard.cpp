// PMacXClipboard and the in-process clipboard store.
#include "PMacXClipboard.h"

#include "ConvertOSErr.h"
#include "GEncoding.h"
#include "GPlatformEncoding.h"
#include "GString.h"
#include "GStringUtilities.h"

PClipboardStore::~PClipboardStore() = default;

// Open always succeeds, because the in-process store needs no setup. A caller's Open check
// therefore never stops it here.
int PInProcessClipboardStore::Open() {
  return kNoErr;
}

// Find returns a pointer into the store's own buffer, so the caller must hold mutex_ for as long
// as it uses that pointer. A flavour that was never put, or was cleared, gives null even though
// its buffer object exists. Any flavour code other than the two known ones also gives null.
GBuffer* PInProcessClipboardStore::Find(uint32_t flavor) {
  if (flavor == kUnicodeFlavor && hasUnicode_)
    return &unicode_;
  if (flavor == kTextFlavor && hasText_)
    return &text_;
  return nullptr;
}

int PInProcessClipboardStore::GetFlavorSize(uint32_t flavor, int64_t* size) {
  GMutexLocker lock(mutex_);
  const GBuffer* held = Find(flavor);
  if (held == nullptr)
    return kNoFlavorErr;
  *size = held->GetLength();
  return kNoErr;
}

int PInProcessClipboardStore::GetFlavorData(uint32_t flavor, int64_t size, GBuffer& out) {
  GMutexLocker lock(mutex_);
  const GBuffer* held = Find(flavor);
  if (held == nullptr)
    return kNoFlavorErr;
  // The count is the smaller of the request and the held length, and a negative count becomes 0.
  // For example, with 10 bytes held, a size of 4 gives 4 bytes, a size of 20 gives all 10, and a
  // size of -1 gives 0.
  const int count = size < held->GetLength() ? static_cast<int>(size) : held->GetLength();
  // The whole buffer is copied first, and the copy is then cut down to the count.
  out = *held;
  out.SetLength(count < 0 ? 0 : count);
  return kNoErr;
}

int PInProcessClipboardStore::Clear() {
  GMutexLocker lock(mutex_);
  hasUnicode_ = false;
  hasText_ = false;
  // The flags are reset and the buffers replaced with empty ones, so Find cannot return the old
  // bytes and the store no longer keeps them.
  unicode_ = GBuffer();
  text_ = GBuffer();
  return kNoErr;
}

// Only the two known flavours are accepted. Any other code returns kParamErr and leaves the store
// unchanged. Putting a flavour again replaces its bytes.
int PInProcessClipboardStore::PutFlavor(uint32_t flavor, const GBuffer& bytes) {
  GMutexLocker lock(mutex_);
  if (flavor == kUnicodeFlavor) {
    unicode_ = bytes;
    hasUnicode_ = true;
  } else if (flavor == kTextFlavor) {
    text_ = bytes;
    hasText_ = true;
  } else {
    return kParamErr;
  }
  return kNoErr;
}

PMacXClipboard::PMacXClipboard() : store_(new PInProcessClipboardStore) {}

PMacXClipboard::PMacXClipboard(PClipboardStore* store) : store_(store) {}

// store_ is deleted whichever constructor supplied it.
PMacXClipboard::~PMacXClipboard() {
  delete store_;
}

int PMacXClipboard::HasText() {
  GMutexLocker lock(mutex_);
  if (store_->Open() != kNoErr)
    return 0;
  // Text held only as UTF-16 is text too: GetText would return it.
  for (uint32_t flavor : {PClipboardStore::kTextFlavor, PClipboardStore::kUnicodeFlavor}) {
    int64_t size = 0;
    if (store_->GetFlavorSize(flavor, &size) == kNoErr && size > 0)
      return size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(size);
  }
  return 0;
}

// ReadFlavor takes no lock of its own; its callers hold mutex_. A size of 0, or one above
// 0x7FFFFFFF, counts as absent.
bool PMacXClipboard::ReadFlavor(uint32_t flavor, GBuffer& out) {
  int64_t size = 0;
  if (store_->GetFlavorSize(flavor, &size) != kNoErr || size <= 0 || size > 0x7FFFFFFF)
    return false;
  GBuffer bytes;
  // The length check rejects a read that returns fewer bytes than were reported. This can happen
  // when another user of the store changes the flavour between the two calls.
  if (store_->GetFlavorData(flavor, size, bytes) != kNoErr || bytes.GetLength() != size)
    return false;
  out = bytes;
  return true;
}

void PMacXClipboard::GetText(GString& out) {
  GMutexLocker lock(mutex_);
  // out is emptied first, so every early return leaves empty text.
  out = GString();
  if (store_->Open() != kNoErr)
    return;
  GBuffer bytes;
  int64_t size = 0;
  // Once the UTF-16 flavour is held, its result is final: if reading it fails, the text stays
  // empty and the system-encoding flavour is not tried.
  if (store_->GetFlavorSize(PClipboardStore::kUnicodeFlavor, &size) == kNoErr && size > 0) {
    if (ReadFlavor(PClipboardStore::kUnicodeFlavor, bytes))
      out = GString(bytes, GUnicodeEncoding::Get());
    return;
  }
  // Without a platform encoding factory, the system-encoding flavour is not decoded.
  if (GPlatformEncodingFactory::Get() == nullptr)
    return;
  if (ReadFlavor(PClipboardStore::kTextFlavor, bytes))
    out = GString(bytes, GPlatformEncoding::GetSystemEncoding());
}

void PMacXClipboard::SetText(const GString& text) {
  GMutexLocker lock(mutex_);
  // The store is cleared before Open. If Open then fails, the clipboard is left empty rather than
  // holding the earlier text.
  store_->Clear();
  if (store_->Open() != kNoErr)
    return;
  GBuffer unicode;
  text.GetBytes(unicode, GUnicodeEncoding::Get());
  ConvertLineEnds16(unicode);
  store_->PutFlavor(PClipboardStore::kUnicodeFlavor, unicode);
  if (GPlatformEncodingFactory::Get() == nullptr)
    return;
  GBuffer system;
  // The system-encoding bytes are made from the converted UTF-16 bytes, not from text, so both
  // flavours carry the same converted line ends.
  GString(unicode, GUnicodeEncoding::Get())
      .GetBytes(system, GPlatformEncoding::GetSystemEncoding());
  store_->PutFlavor(PClipboardStore::kTextFlavor, system);
}

// Only the text flavour is put. GetText then finds no UTF-16 flavour and decodes these bytes with
// the system encoding.
void PMacXClipboard::SetRawText(const GBuffer& bytes) {
  GMutexLocker lock(mutex_);
  store_->Clear();
  if (store_->Open() != kNoErr)
    return;
  store_->PutFlavor(PClipboardStore::kTextFlavor, bytes);
}
