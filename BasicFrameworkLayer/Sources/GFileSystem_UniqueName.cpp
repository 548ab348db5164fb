// GFileSystem::CreateUniqueName: items with names made from a template.
#include "GFileSystem.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <random>
#include <string>

#include "GEncoding.h"
#include "GException.h"
#include "GExceptionLocation.h"
#include "GFrameworkMessageIds.h"

namespace {

constexpr size_t kMaxRun = 9;  // 10^9 numbers still fit a signed 32-bit counter
constexpr size_t kInsertedRun = 5;

// The number to try first at the next call, per kind; -1 until first used.
std::atomic<int32_t> gNextFile{-1};
std::atomic<int32_t> gNextFolder{-1};

// A private generator: the C library's one belongs to the program.
uint32_t RandomNumber() {
  static std::mutex mutex;
  static std::mt19937 generator{std::random_device{}()};
  std::lock_guard<std::mutex> lock(mutex);
  return static_cast<uint32_t>(generator());
}

std::u16string Units(const GString& text) {
  GBuffer bytes;
  text.GetBytes(bytes, GUnicodeEncoding::Get());
  std::u16string units(static_cast<size_t>(bytes.GetLength()) / 2, u'\0');
  for (size_t i = 0; i < units.size(); ++i) {
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.GetData());
    // Host byte order, as the UTF-16 encoding keeps it.
    char16_t unit;
    std::memcpy(&unit, data + 2 * i, 2);
    units[i] = unit;
  }
  return units;
}

GString FromUnits(const std::u16string& units) {
  return GString(GBuffer(units.data(), static_cast<int>(units.size() * 2)),
                 GUnicodeEncoding::Get());
}

}  // namespace

void GFileSystem::CreateUniqueName(const GPathName& templatePath,
                                   int kind,
                                   GPathName& outPath,
                                   const GFileType* type,
                                   bool setExtension) {
  GExceptionLocation location(templatePath);
  templatePath.CheckValid();
  const bool isFile = kind == kUniqueFile;
  std::u16string leaf = Units(templatePath.GetLeafName());
  size_t start = leaf.find(u"_X");
  if (start != std::u16string::npos) {
    ++start;
  } else {
    // The name ends before the extension; a file's inserted run goes there
    // too, a folder's at the end of the leaf.
    size_t end = leaf.size();
    const size_t dot = leaf.rfind(u'.');
    if (dot != std::u16string::npos && dot > 0)
      end = dot;
    start = end;
    while (start > 0 && leaf[start - 1] == u'X')
      --start;
    if (start == end) {
      start = isFile ? end : leaf.size();
      leaf.insert(start, kInsertedRun, u'X');
    }
  }
  size_t digits = 0;
  while (start + digits < leaf.size() && leaf[start + digits] == u'X')
    ++digits;
  if (digits > kMaxRun)
    throw GSimpleException(kMsgNoUniqueName);
  int32_t count = 1;
  for (size_t i = 0; i < digits; ++i)
    count *= 10;

  GPathName parent = templatePath.GetParent();
  if (!IsFolder(parent))
    CreateFolder(parent);

  std::atomic<int32_t>& next = isFile ? gNextFile : gNextFolder;
  int32_t number = next.load();
  if (number < 0) {
    int32_t expected = -1;
    const auto seeded = static_cast<int32_t>(RandomNumber() % static_cast<uint32_t>(count));
    number = next.compare_exchange_strong(expected, seeded) ? seeded : expected;
  }
  if (number >= count)
    number = 0;

  for (int32_t attempt = 0; attempt < count; ++attempt) {
    std::u16string name = leaf;
    int32_t value = number;
    for (size_t k = digits; k > 0; --k) {
      name[start + k - 1] = static_cast<char16_t>(u'0' + value % 10);
      value /= 10;
    }
    GPathName candidate(parent);
    candidate.AppendText(FromUnits(name));
    number = number + 1 == count ? 0 : number + 1;
    bool created = false;
    if (isFile) {
      created = CreateFileWithType(candidate, type, setExtension);
    } else {
      try {
        created = CreateFolder(candidate);
      } catch (const GSimpleException& e) {
        if (e.GetCode() != kMsgFileExists)  // a file holds the name
          throw;
      }
    }
    if (created) {
      next.store(number);
      outPath = candidate;
      return;
    }
  }
  outPath.Clear();
  throw GSimpleException(kMsgNoUniqueName);
}
