// The exit-time dump of the string tables into ".lng" language files, made
// when a marker preference file lies beside the application.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "ConvertOSErr.h"
#include "GDateTime.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileOutStream.h"
#include "GFileSystemPrivate.h"
#include "GOutStream.h"
#include "GPathName.h"
#include "GPlatformEncoding.h"
#include "GPrefFileModule.h"
#include "GProcessInfo.h"
#include "GStringTable.h"

namespace {

const char kMarkerName[] = "CorvaneStringFiles.prefs";
const int kApplicationPathFolder = -5;

struct DumpState {
  std::mutex mutex;
  GString prefix;
};

// Never destroyed: the dump runs from destructors at exit.
DumpState& State() {
  static DumpState* state = new DumpState;
  return *state;
}

// text with every '/' replaced by '_', so that it stays one path segment.
// A text that would be cut on the way to UTF-16 throws 40004: it would name
// another file.
GString OneSegment(const GString& text) {
  if (!file_system_internal::IsExactText(text))
    ConvertOSErr(kBdNamErr);
  GString segment(text);
  segment.ReplaceChar(0, '/', '_');
  return segment;
}

// "UTC_" DDMMYYYY "_" HHMMSS "_" pid.
GString RunStamp() {
  const GDateTime now;
  GProcessInfo* info = GProcessInfo::Get();
  const int pid =
      info != nullptr ? info->GetCurrentProcessID() : PMacXProcessInfo().GetCurrentProcessID();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "UTC_%02d%02d%04d_%02d%02d%02d_%d", now.GetDay(),
                now.GetMonth(), now.GetYear(), now.GetHour(), now.GetMinute(), now.GetSecond(),
                pid);
  return GString(stamp);
}

// A fixed order of the encodings: null first, then by name, then by object.
bool EncodingBefore(GEncoding* a, GEncoding* b) {
  if (a == b || b == nullptr)
    return false;
  if (a == nullptr)
    return true;
  const GBuffer& nameA = a->GetName();
  const GBuffer& nameB = b->GetName();
  const int common = std::min(nameA.GetLength(), nameB.GetLength());
  const int order = std::memcmp(nameA.GetData(), nameB.GetData(), common);
  if (order != 0)
    return order < 0;
  if (nameA.GetLength() != nameB.GetLength())
    return nameA.GetLength() < nameB.GetLength();
  return std::less<GEncoding*>()(a, b);
}

// The encoding a run of entries is written in.
GEncoding* FileEncoding(GEncoding* runEncoding) {
  if (runEncoding == nullptr || runEncoding == GUnicodeEncoding::Get() ||
      runEncoding == GPlatformEncoding::GetJapaneseEncoding()) {
    return GUnicodeEncoding::Get();
  }
  return runEncoding;
}

}  // namespace

void GStringTable::SetStringFilePrefix(const GString& prefix) {
  DumpState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  state.prefix = prefix;
}

GString GStringTable::GetStringFilePrefix() {
  DumpState& state = State();
  std::lock_guard<std::mutex> lock(state.mutex);
  return state.prefix;
}

bool GStringTable::FindStringFilesPrefs(GPathName& outPath) {
  GPathName folder = GPathName::GetSpecialFolder(kApplicationPathFolder).GetParent();
  // Inside a bundle: the folder that holds the outermost bundle.
  GString text(folder.GetPath());
  const int bundleEnd = text.Find(GString(".app/"), 0);
  if (bundleEnd > 0)
    folder = GPathName(text.Mid(0, bundleEnd + 4)).GetParent();
  folder.AppendText(GString(kMarkerName));
  outPath = folder;
  outPath.CheckValid();
  return outPath.IsFile();
}

void GStringTable::DumpStringFiles(const GString& runName) {
  GString name(runName);
  if (name == GString(".") || name == GString(".."))
    return;
  try {
    GPathName marker;
    if (!FindStringFilesPrefs(marker))
      return;
    GPrefFileModule prefs(marker, GUnicodeEncoding::Get());
    const GBuffer section("General");
    const GBuffer key("OutputFolder");
    const GString value = prefs.GetValue(section, key);
    GPathName folder;
    if (value.IsEmpty()) {
      folder = marker.GetParent();
      prefs.SetValue(section, key, folder.GetPath());
      try {
        prefs.Flush();
      } catch (const GException&) {
        // The dump goes on without the saved value.
      }
    } else {
      folder = GPathName(value);
    }
    folder.AppendText(GString("StringFiles"));
    GString run("strings from run ");
    run.Append(OneSegment(name)).Append(GString(" ")).Append(RunStamp());
    folder.AppendText(run);
    WriteStringFiles(folder);
  } catch (const GException&) {
    // A failed dump is silent: it only serves translators.
  }
}

void GStringTable::WriteStringFiles(const GPathName& folder) {
  const GString prefix = OneSegment(GetStringFilePrefix());
  for (DumpTable& table : SnapshotForDump()) {
    std::vector<DumpEntry>& entries = table.entries;
    std::stable_sort(entries.begin(), entries.end(), [](const DumpEntry& a, const DumpEntry& b) {
      if (a.encoding != b.encoding)
        return EncodingBefore(a.encoding, b.encoding);
      return a.id < b.id;
    });
    const GString language = OneSegment(table.language);
    int fileNumber = 0;
    for (size_t first = 0; first < entries.size(); ++fileNumber) {
      GEncoding* runEncoding = entries[first].encoding;
      size_t end = first;
      while (end < entries.size() && entries[end].encoding == runEncoding)
        ++end;

      GString fileName(prefix);
      fileName.Append(GString("__StringFile_"))
          .Append(language)
          .Append(GString("_"))
          .Append(GString(fileNumber))
          .Append(GString(".lng"));
      GPathName path(folder);
      path.AppendText(fileName);

      GFileOutStream file(path, true);
      GText2BinStream text(&file, FileEncoding(runEncoding));
      GString header("StringTable ");
      header.Append(table.language).Append(GString(" "));
      header.Append(runEncoding != nullptr ? GString(runEncoding->GetName(), GASCIIEncoding::Get())
                                           : GString("Unknown"));
      text.WriteText(header);
      text.WriteEOL();
      for (size_t i = first; i < end; ++i) {
        GString line("\tString\t");
        line.Append(GString(entries[i].id)).Append(GString(",\t"));
        GString quoted(entries[i].text);
        quoted.EscapeAndQuote();
        line.Append(quoted);
        text.WriteText(line);
        text.WriteEOL();
      }
      text.WriteText(GString("EndStringTable"));
      text.WriteEOL();
      file.Flush();
      first = end;
    }
  }
}
