// PMacXSystemInfo: the system information of this platform: a host
// description built inside the process, three system facts, and file
// versions read through a version-resource reader.
#pragma once

#include <cstdint>

#include "GBuffer.h"
#include "GMutex.h"
#include "GSystemInfo.h"

// Reads the 'vers' resources of a file's resource fork.
class PVersionResourceReader {
 public:
  virtual ~PVersionResourceReader();
  // Opens the file's resource fork; false when it has none or it cannot be
  // read.
  virtual bool Open(const GPathName& file) = 0;
  // The bytes of 'vers' resource id of the open fork; false when absent.
  virtual bool GetVersionResource(int id, GBuffer& out) = 0;
  // Closes the open fork.
  virtual void Close() = 0;
};

// The reader of this platform, whose files have no resource forks: every
// Open fails.
class PNoResourceForkReader : public PVersionResourceReader {
 public:
  bool Open(const GPathName& file) override;
  bool GetVersionResource(int id, GBuffer& out) override;
  void Close() override;
};

// System information. Any thread may call it.
class PMacXSystemInfo : public GSystemInfo {
 public:
  // Reports into the user's Preferences folder (special folder -4), file
  // versions through PNoResourceForkReader: what platform start installs
  // with GSystemInfo::SetInstance(new PMacXSystemInfo).
  PMacXSystemInfo();
  // Reports into reportFolder; reader (owned from then on) reads versions.
  PMacXSystemInfo(const GPathName& reportFolder, PVersionResourceReader* reader);
  ~PMacXSystemInfo() override;

  // Writes the host description (kernel, processors and their model,
  // memory, operating system) into a new file "Cvn_SystemInfo_" followed by
  // seven digits in the report folder, appends what reads back from it (at
  // most 64000 bytes, then an LF) and deletes the file. On any failure, or
  // when nothing reads back, appends " Unable to get hostinfo...\n" instead.
  // Never throws.
  void GetSystemReport(GString& report) override;
  // Appends "Translation manager attr", "SystemVersion" and "ColorSync",
  // each a tab, its value (a decimal number or "not available") and an LF.
  void GetGestaltReport(GString& report) override;
  // Does nothing.
  void Update() override;
  // folder with name appended when that names an existing file, else the
  // empty path. 40066 for an absolute name, 40068 for a relative folder.
  GPathName FindFileInFolder(const GPathName& folder, const GString& name) override;
  // "major.minor.bugfix" of 'vers' 1, then "/" and that of 'vers' 2 when it
  // differs ("No Version res" for a missing one); "No version info present"
  // without a readable resource fork; empty for a folder or a missing file.
  // 40068 for a relative path.
  GString GetFileVersion(const GPathName& path) override;

  // Appends label, a tab, value and an LF.
  static void AppendLine(GString& report, const char* label, const GString& value);
  // AppendLine with the selector's answer in decimal, or "not available".
  static void AppendGestaltLine(GString& report, const char* label, uint32_t selector);
  // The platform's answer to a system-fact selector: 'sysv' gives the
  // kernel's release as 0xMMmb (major in two BCD digits, minor and bugfix
  // one each, capped at 9); other selectors are unknown here. 0 or a
  // negative status.
  static int Gestalt(uint32_t selector, int32_t* response);
  // The host description, one "label: value" line per fact.
  static GBuffer DescribeHost();
  // The version text of a 'vers' resource's first two bytes.
  static GString FormatVersion(const GBuffer& resource);

 private:
  GPathName reportFolder_;  // empty: special folder -4
  GMutex readerMutex_;      // the reader holds one open fork at a time
  PVersionResourceReader* reader_;
};
