// The program's arguments, built from argv and normalised, and the
// executable's path.
#include "GCommandArgs.h"

#include <cstring>
#include <mutex>

#include "GEncoding.h"
#include "GFileSystem.h"
#include "GPathName.h"
#include "GStringUtilities.h"

namespace {

constexpr uint16_t kDoubleQuote = 0x0022;

uint16_t UnitAt(const GBuffer& units, int index) {
  uint16_t unit;
  memcpy(&unit, units.GetData() + 2 * index, 2);
  return unit;
}

}  // namespace

GCommandArgsImp::GCommandArgsImp() = default;

GCommandArgsImp::~GCommandArgsImp() = default;

void GCommandArgsImp::NormalizeArguments(bool unescape) {
  GUnicodeEncoding* unicode = GUnicodeEncoding::Get();
  // One pass that moves each kept argument down to its place: removing the
  // empty ones one by one would shift the rest each time.
  const int count = arguments_.GetCount();
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    if (arguments_[i].IsEmpty())
      continue;
    GBuffer units;
    arguments_[i].GetBytes(units, unicode);
    int length = units.GetLength() / 2;
    // Only a quoted argument loses its quotes; a lone leading quote stays.
    if (length > 2 && UnitAt(units, 0) == kDoubleQuote &&
        UnitAt(units, length - 1) == kDoubleQuote) {
      units.Remove(2 * (length - 1), 2);
      units.Remove(0, 2);
    }
    if (unescape)
      UnescapeText16(units);
    arguments_[kept++] = GString(units, unicode);
  }
  for (int i = count - 1; i >= kept; --i)
    arguments_.RemoveAt(i);
}

PMacCommandArgsImp::PMacCommandArgsImp(int argc, char** argv, bool unescape) {
  GUTF8Encoding* utf8 = GUTF8Encoding::Get();
  for (int i = 0; i < argc && argv != nullptr; ++i) {
    if (argv[i] == nullptr)
      continue;
    GString argument(argv[i], utf8);
    arguments_.Append(&argument, 1);
  }
  NormalizeArguments(unescape);
}

PMacCommandArgsImp::~PMacCommandArgsImp() = default;

GCommandArgs::GCommandArgs(int argc, char** argv, bool unescape)
    : imp_(new PMacCommandArgsImp(argc, argv, unescape)) {}

GCommandArgs::~GCommandArgs() {
  delete imp_;
}

QString GetExecutablePathQString() {
  static std::mutex mutex;
  static QString path;
  std::lock_guard<std::mutex> lock(mutex);
  if (path.isEmpty()) {
    GPathName executable;
    GetProcessExecutablePath(executable);
    if (!executable.IsEmpty())
      path = GStringToQString(executable.GetPlatformPath());
  }
  return path;
}
