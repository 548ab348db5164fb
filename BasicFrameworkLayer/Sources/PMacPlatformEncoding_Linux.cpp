// Platform encodings on Linux: conversions through glibc iconv, normalisation
// form C through QtCore.
#include "PMacPlatformEncoding.h"

#include <errno.h>
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include <QString>

#include "GEncodingPrivate.h"

namespace {

using encoding_internal::MakeEmpty;
using encoding_internal::UnitCount;

// iconv's name of UTF-16 in host byte order, without a byte-order mark.
constexpr const char* kHostUTF16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// The iconv name of an encoding number, or null when there is none.
const char* IconvName(uint32_t number) {
  switch (number) {
    case PMacPlatformEncoding::kMacRoman:
      return "MACINTOSH";
    case PMacPlatformEncoding::kJapanese:
      return "SHIFT_JIS";
    case PMacPlatformEncoding::kUnicode:
      return kHostUTF16;
    case PMacPlatformEncoding::kISOLatin1:
      return "ISO-8859-1";
    case PMacPlatformEncoding::kWindowsLatin1:
      return "CP1252";
    case PMacPlatformEncoding::kASCII:
      return "ASCII";
    case PMacPlatformEncoding::kUTF8:
      return "UTF-8";
    default:
      return nullptr;
  }
}

const iconv_t kNoDescriptor = reinterpret_cast<iconv_t>(-1);

// Set once the calling thread's descriptor cache is gone (at thread or
// process end); conversions made after that open a descriptor of their own.
thread_local bool tDescriptorsGone = false;

// The iconv descriptors of one thread, one per pair of encoding names, kept
// between conversions and closed when the thread ends. Names are compared by
// address: they are the constants of IconvName.
class DescriptorCache {
 public:
  DescriptorCache() = default;
  DescriptorCache(const DescriptorCache&) = delete;
  DescriptorCache& operator=(const DescriptorCache&) = delete;
  ~DescriptorCache() {
    for (int i = 0; i < count_; ++i)
      iconv_close(entries_[i].cd);
    tDescriptorsGone = true;
  }

  // The descriptor from one encoding to another, opened on first use;
  // kNoDescriptor when iconv knows no such conversion.
  iconv_t Get(const char* from, const char* to) {
    for (int i = 0; i < count_; ++i) {
      if (entries_[i].from == from && entries_[i].to == to)
        return entries_[i].cd;
    }
    const iconv_t cd = iconv_open(to, from);
    if (cd == kNoDescriptor)
      return cd;
    Entry* entry;
    if (count_ < kSize) {
      entry = &entries_[count_++];
    } else {
      // Never reached with the encodings IconvName knows; bounded all the same.
      entry = &entries_[next_];
      next_ = (next_ + 1) % kSize;
      iconv_close(entry->cd);
    }
    *entry = Entry{from, to, cd};
    return cd;
  }

 private:
  struct Entry {
    const char* from;
    const char* to;
    iconv_t cd;
  };
  static constexpr int kSize = 16;
  Entry entries_[kSize];
  int count_ = 0;
  int next_ = 0;
};

thread_local DescriptorCache tDescriptors;

// A descriptor for one conversion: the thread's kept one, reset to its
// initial state, or one opened for this conversion alone once the thread's
// cache is gone.
class Descriptor {
 public:
  Descriptor(const char* from, const char* to) {
    if (tDescriptorsGone) {
      cd_ = iconv_open(to, from);
      own_ = true;
    } else {
      cd_ = tDescriptors.Get(from, to);
      // A conversion that stopped at a bad character may leave shift state.
      if (cd_ != kNoDescriptor)
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (own_ && cd_ != kNoDescriptor)
      iconv_close(cd_);
  }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_ = kNoDescriptor;
  bool own_ = false;
};

struct IconvResult {
  bool opened = false;
  bool complete = false;
  size_t consumed = 0;  // input bytes converted
};

// Converts in with iconv from one encoding to another into out, stopping at
// the first input it cannot convert; out holds what was converted before it.
IconvResult Convert(const char* from, const char* to, const char* in, size_t length, GBuffer& out) {
  IconvResult result;
  MakeEmpty(out);
  if (from == nullptr || to == nullptr)
    return result;
  const Descriptor descriptor(from, to);
  const iconv_t cd = descriptor.Get();
  if (cd == kNoDescriptor)
    return result;
  result.opened = true;

  size_t capacity = 2 * length + 16;
  out.SetLength(static_cast<int>(capacity));
  char* input = const_cast<char*>(in);
  size_t inLeft = length;
  size_t used = 0;
  // Every encoding of IconvName is stateless: a converted text needs no
  // closing shift sequence, so one call per output block suffices.
  for (;;) {
    char* output = out.GetData() + used;
    size_t outLeft = capacity - used;
    const size_t rc = iconv(cd, &input, &inLeft, &output, &outLeft);
    const int error = errno;
    used = capacity - outLeft;
    if (rc != static_cast<size_t>(-1)) {
      result.complete = true;
      break;
    }
    if (error != E2BIG)
      break;  // EILSEQ or EINVAL: stop at the character
    capacity *= 2;
    out.SetLength(static_cast<int>(capacity));
  }
  result.consumed = length - inLeft;
  out.SetLength(static_cast<int>(used));
  return result;
}

// Normalisation form C through Qt.
void NormalizeFormC(GBuffer& utf16) {
  const int units = UnitCount(utf16);
  const char* data = utf16.GetData();
  // Text below U+0300 holds nothing that composes or decomposes: every unit's
  // high byte is below 3.
  const auto* raw = reinterpret_cast<const uint8_t*>(data);
  const int high = std::endian::native == std::endian::little ? 1 : 0;
  uint8_t highest = 0;
  for (int i = 0; i < units; ++i)
    highest = std::max(highest, raw[2 * i + high]);
  if (highest < 3)
    return;

  const size_t bytes = 2 * static_cast<size_t>(units);
  QString text;
  if (reinterpret_cast<uintptr_t>(data) % alignof(QChar) == 0) {
    // No copy: text already in form C comes back over the same memory.
    text = QString::fromRawData(reinterpret_cast<const QChar*>(data), units);
  } else {
    text = QString(units, Qt::Uninitialized);
    std::memcpy(text.data(), data, bytes);
  }
  const QString normalized = text.normalized(QString::NormalizationForm_C);
  if (normalized.size() == units &&
      (normalized.constData() == reinterpret_cast<const QChar*>(data) ||
       std::memcmp(normalized.constData(), data, bytes) == 0)) {
    return;
  }
  // A changed text lies in memory of its own, never in the buffer's.
  utf16.Assign(normalized.constData(), 2 * static_cast<int>(normalized.size()));
}

std::atomic<PMacNormalizeFunction> gNormalizeFunction{nullptr};
std::atomic<int> gNormalizeUsers{0};
std::atomic<PMacGlobalObject*> gGlobalObject{nullptr};

}  // namespace

void PMacSetNormalizeFunction(PMacNormalizeFunction function) {
  gNormalizeFunction.store(function, std::memory_order_release);
  gNormalizeUsers.fetch_add(1, std::memory_order_acq_rel);
}

void PMacClearNormalizeFunction() {
  // The routine stays while another platform encoding still uses it.
  if (gNormalizeUsers.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    gNormalizeFunction.store(nullptr, std::memory_order_release);
  }
}

void PMacSetGlobalObject(PMacGlobalObject* object) {
  delete gGlobalObject.exchange(object, std::memory_order_acq_rel);
}

int PMacCloseGlobalComponent() {
  return 1;
}

PMacPlatformEncoding::PMacPlatformEncoding(uint32_t encodingNumber)
    : encodingNumber_(encodingNumber) {
  const std::string name =
      "MacPlatformEncoding_TextEncoding" + std::to_string(static_cast<int32_t>(encodingNumber));
  name_.Assign(name.data(), static_cast<int>(name.size()));
  PMacSetNormalizeFunction(&NormalizeFormC);
}

PMacPlatformEncoding::~PMacPlatformEncoding() {
  PMacClearNormalizeFunction();
}

int PMacPlatformEncoding::ConvertToUnicode(const GBuffer& in,
                                           const GEncoding*,
                                           GBuffer& out) const {
  if (in.GetLength() == 0) {
    MakeEmpty(out);
    return kComplete;
  }
  const IconvResult result = Convert(IconvName(encodingNumber_), kHostUTF16, in.GetData(),
                                     static_cast<size_t>(in.GetLength()), out);
  if (!result.complete) {
    MakeEmpty(out);
    return kFailed;
  }
  return kComplete;
}

const GBuffer& PMacPlatformEncoding::GetName() const {
  return name_;
}

int PMacPlatformEncoding::ConvertFromUnicode(const GBuffer& utf16, GBuffer& out) const {
  const size_t length = 2 * static_cast<size_t>(UnitCount(utf16));
  if (length == 0) {
    MakeEmpty(out);
    return kComplete;
  }
  const IconvResult result =
      Convert(kHostUTF16, IconvName(encodingNumber_), utf16.GetData(), length, out);
  if (result.complete)
    return kComplete;
  if (result.consumed > 0)
    return kSubstituted;
  MakeEmpty(out);
  return kFailed;
}

void PMacPlatformEncoding::NormalizeUnicode(GBuffer& utf16) const {
  if (utf16.GetLength() == 0)
    return;
  PMacNormalizeFunction function = gNormalizeFunction.load(std::memory_order_acquire);
  if (function != nullptr)
    function(utf16);
}

PMacPlatformEncodingFactory::PMacPlatformEncodingFactory() = default;

PMacPlatformEncodingFactory::~PMacPlatformEncodingFactory() {
  if (systemEncoding_ != nullptr)
    systemEncoding_->Release();
  if (japaneseEncoding_ != nullptr)
    japaneseEncoding_->Release();
  for (int slot = 0; slot < cache_.GetCapacity(); ++slot) {
    if (cache_.IsOccupied(slot))
      cache_.ValueAt(slot)->Release();
  }
  cache_.Clear();
}

GPlatformEncoding* PMacPlatformEncodingFactory::GetSystemEncoding() {
  // The system's text encoding is UTF-8.
  const uint32_t number = PMacPlatformEncoding::kUTF8;
  std::lock_guard<std::mutex> lock(mutex_);
  if (systemEncodingNumber_ == number)
    return systemEncoding_;
  PMacPlatformEncoding* encoding = GetEncodingLocked(number);
  encoding->AddRef();
  if (systemEncoding_ != nullptr)
    systemEncoding_->Release();
  systemEncoding_ = encoding;
  systemEncodingNumber_ = number;
  return encoding;
}

GPlatformEncoding* PMacPlatformEncodingFactory::GetJapaneseEncoding() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (japaneseEncoding_ == nullptr) {
    PMacPlatformEncoding* encoding = GetEncodingLocked(PMacPlatformEncoding::kJapanese);
    encoding->AddRef();
    japaneseEncoding_ = encoding;
  }
  return japaneseEncoding_;
}

PMacPlatformEncoding* PMacPlatformEncodingFactory::GetEncoding(uint32_t number) {
  std::lock_guard<std::mutex> lock(mutex_);
  return GetEncodingLocked(number);
}

PMacPlatformEncoding* PMacPlatformEncodingFactory::GetEncodingLocked(uint32_t number) {
  if (PMacPlatformEncoding** cached = cache_.FindValue(number))
    return *cached;
  auto* encoding = new PMacPlatformEncoding(number);
  encoding->AddRef();
  cache_.Insert(number, encoding);
  return encoding;
}
