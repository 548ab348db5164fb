// GTraceSettings: the process-wide debug-trace settings, read from an
// optional file named after the program in the debug folder.
#pragma once

#include <cstdint>

#include "GBuffer.h"
#include "GHashTable.h"
#include "GNonCopyable.h"
#include "GPathName.h"
#include "GString.h"

class GCallbackAssert;

// Trace output and assertions per level (log, assert, detail), the look of
// trace lines, flags per trace category and an optional assert handler.
// Built during framework start before other threads run; afterwards only the
// assert handler changes.
//
// The file, "<debug folder>/<program>.tpr", is in the preference-file
// format: a section "Defaults" with the keys below, and one section per
// category with the keys "Log" and "Assert". Being in a shared folder, it is
// read only when it is a regular file owned by the effective user, opened
// without following a link and without blocking, and of at most
// kMaxFileBytes.
class GTraceSettings : GNonCopyable {
 public:
  // Category flag bits.
  static constexpr int kLogFlag = 1;
  static constexpr int kAssertFlag = 2;
  // The largest file read; a larger one is ignored unread.
  static constexpr int64_t kMaxFileBytes = 1024 * 1024;

  // The defaults, then the file's settings when one is there. Never throws
  // for the file: an optional diagnostic file must not stop start-up.
  GTraceSettings();
  // Deletes the assert handler when it is owned.
  ~GTraceSettings();

  // "<debug folder>/<program's leaf name without extension>.tpr". Throws
  // 40010 when the program's module cannot be located.
  static GPathName GetFilePath();

  // Applies the file at path: "Defaults" first, then every other section as
  // a category. A file that is missing, not acceptable (see above) or
  // damaged changes nothing beyond the sections read before the damage.
  void ReadFile(const GPathName& path);

  // The installed settings, or null before framework start and after stop.
  static GTraceSettings* Get();
  // Deletes the installed settings (and their owned handler) and installs
  // settings, which may be null. Framework start installs
  // new GTraceSettings, framework stop null.
  static void SetInstance(GTraceSettings* settings);

  // Installs handler, deleting an owned different one; the settings own
  // handler from then on. Installing the same handler again keeps it.
  void SetAssertHandler(GCallbackAssert* handler);
  GCallbackAssert* GetAssertHandler() const { return assertHandler_; }

  // 1 when name ends in "AS", 2 when it ends in "DE", else 0.
  static int GetCategoryKind(const GBuffer& name);
  // The flags of a category (kLogFlag, kAssertFlag), -1 when none is known.
  int GetCategoryFlags(const GBuffer& name) const;
  int GetCategoryCount() const { return categories_.GetCount(); }

  bool GetLog() const { return log_; }
  bool GetLogAssert() const { return logAssert_; }
  bool GetLogDetail() const { return logDetail_; }
  bool GetAssertOnLog() const { return assertOnLog_; }
  bool GetAssertOnAssert() const { return assertOnAssert_; }
  bool GetAssertOnDetail() const { return assertOnDetail_; }
  bool GetAlwaysUseNewFile() const { return alwaysUseNewFile_; }
  bool GetLogLocation() const { return logLocation_; }
  bool GetLogTime() const { return logTime_; }
  // Bytes in the system encoding.
  const GBuffer& GetIndent() const { return indent_; }
  const GBuffer& GetPrefix() const { return prefix_; }

 private:
  using Section = GHashTable<GString, GString>;

  // value becomes true for "TRUE" or "1", false for "FALSE" or "0" (any
  // case); any other value or a missing key leaves it.
  void ReadBool(const Section& section, const char* key, bool& value) const;
  // A non-empty value replaces value, as bytes in the system encoding.
  void ReadString(const Section& section, const char* key, GBuffer& value) const;
  // The bytes of the file at path when it may be read; false otherwise.
  static bool LoadAcceptableFile(const GPathName& path, GBuffer& out);

  GHashTable<GBuffer, int32_t> categories_;
  GString trueWord_;
  GString falseWord_;
  GString oneWord_;
  GString zeroWord_;
  bool log_ = false;
  bool logAssert_ = false;
  bool logDetail_ = false;
  bool assertOnLog_ = false;
  bool assertOnAssert_ = false;
  bool assertOnDetail_ = false;
  bool alwaysUseNewFile_ = false;
  GBuffer indent_;
  GBuffer prefix_;
  bool logLocation_ = true;
  bool logTime_ = true;
  bool ownsAssertHandler_ = false;
  GCallbackAssert* assertHandler_ = nullptr;
};
