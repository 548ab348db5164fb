// GSystemInfo: the framework's description of the machine for a support
// report, and its process-wide instance.
#pragma once

#include "GPathName.h"
#include "GString.h"

// System information. The report operations append lines to the report.
class GSystemInfo {
 public:
  virtual ~GSystemInfo();

  // Appends a description of the host.
  virtual void GetSystemReport(GString& report) = 0;
  // Appends a few system attributes, one line each.
  virtual void GetGestaltReport(GString& report) = 0;
  virtual void Update() = 0;
  // folder with name appended when that names an existing file, else the
  // empty path.
  virtual GPathName FindFileInFolder(const GPathName& folder, const GString& name) = 0;
  // The version text of a file.
  virtual GString GetFileVersion(const GPathName& path) = 0;

  // Deletes the installed instance and installs info (which may be null);
  // the instance owns it from then on. Platform start and stop.
  static void SetInstance(GSystemInfo* info);
  // The installed instance, or null.
  static GSystemInfo* GetInstance();
};
