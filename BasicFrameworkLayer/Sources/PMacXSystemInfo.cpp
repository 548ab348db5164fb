// PMacXSystemInfo: the report, the fact lines and file versions.
#include "PMacXSystemInfo.h"

#include "GEncoding.h"
#include "GException.h"
#include "GFileInStream.h"
#include "GFileOutStream.h"
#include "GFileSystem.h"

namespace {

// At most this many bytes are read back from the report file. GetSystemReport appends them plus
// one LF.
constexpr int kMaxReportBytes = 64000;

}  // namespace

PVersionResourceReader::~PVersionResourceReader() = default;

// reportFolder_ stays empty, so GetSystemReport writes into the user preferences folder.
PMacXSystemInfo::PMacXSystemInfo() : reader_(new PNoResourceForkReader) {}

PMacXSystemInfo::PMacXSystemInfo(const GPathName& reportFolder, PVersionResourceReader* reader)
    : reportFolder_(reportFolder), reader_(reader) {}

PMacXSystemInfo::~PMacXSystemInfo() {
  delete reader_;
}

void PMacXSystemInfo::GetSystemReport(GString& report) {
  GPathName file;
  // appended is set only after a successful read-back. Every failure path, including a thrown
  // exception, therefore adds the fallback line exactly once.
  bool appended = false;
  try {
    GPathName folder = reportFolder_.IsEmpty()
                           ? GFileSystem::GetSpecialFolder(special_folder::kUserPreferences)
                           : reportFolder_;
    folder.AppendText(GString("Cvn_SystemInfo_XXXXXXX"));
    // CreateUniqueName sets file. If anything throws before that, file stays empty and the final
    // delete is skipped.
    folder.CreateUniqueName(GFileSystem::kUniqueFile, file);
    {
      // The inner scope closes the output stream before the file is opened for reading.
      GFileOutStream out(file, true);
      out.Write(DescribeHost());
    }
    GBuffer bytes;
    {
      GFileInStream in(file);
      in.Read(bytes, kMaxReportBytes);
    }
    if (bytes.GetLength() > 0) {
      // The LF is added before the NUL scan, so a NUL earlier in the bytes drops it too. For
      // example, "abc" becomes "abc\n", but "abc\0def" becomes "abc".
      bytes.AppendByte('\n');
      // Read as ASCII up to the first NUL.
      int length = 0;
      while (length < bytes.GetLength() && bytes.GetData()[length] != '\0')
        ++length;
      bytes.SetLength(length);
      report.Append(GString(bytes, GASCIIEncoding::Get()));
      appended = true;
    }
  } catch (...) {
  }
  if (!appended)
    report.Append(GString(" Unable to get hostinfo...\n", GASCIIEncoding::Get()));
  // The file is deleted even after a failure, as long as a name was created.
  if (!file.IsEmpty())
    file.DeleteNoThrow();
}

void PMacXSystemInfo::GetGestaltReport(GString& report) {
  AppendGestaltLine(report, "Translation manager attr", 0x786C6174);  // 'xlat'
  AppendGestaltLine(report, "SystemVersion", 0x73797376);             // 'sysv'
  AppendGestaltLine(report, "ColorSync", 0x636D7463);                 // 'cmtc'
}

void PMacXSystemInfo::Update() {}

GPathName PMacXSystemInfo::FindFileInFolder(const GPathName& folder, const GString& name) {
  GPathName path(folder);
  path.Append(GPathName(name));
  // CheckValid raises the path errors described in the header before any file system check is
  // made.
  path.CheckValid();
  if (path.IsFile())
    return path;
  return GPathName();
}

GString PMacXSystemInfo::GetFileVersion(const GPathName& path) {
  path.CheckValid();
  if (!path.IsFile())
    return GString();
  // The lock is held from Open to Close, so the shared reader never has two forks open at once.
  GMutexLocker lock(readerMutex_);
  // This return happens before the try block, so no Close is needed when Open fails.
  if (!reader_->Open(path))
    return GString("No version info present", GASCIIEncoding::Get());
  GString result;
  try {
    GBuffer resource;
    result = reader_->GetVersionResource(1, resource) ? FormatVersion(resource)
                                                      : GString("No Version res");
    const GString second = reader_->GetVersionResource(2, resource) ? FormatVersion(resource)
                                                                    : GString("No Version res");
    // If both resources give "1.2.3", the result is "1.2.3". If resource 2 is missing, the result
    // is "1.2.3/No Version res".
    if (!(second == result)) {
      result.Append(GString("/"));
      result.Append(second);
    }
  } catch (...) {
    // The reader is closed before rethrowing, so it is not left with an open fork.
    reader_->Close();
    throw;
  }
  reader_->Close();
  return result;
}

void PMacXSystemInfo::AppendLine(GString& report, const char* label, const GString& value) {
  GBuffer head(label);
  head.AppendByte('\t');
  report.Append(GString(head, GASCIIEncoding::Get()));
  report.Append(value);
  report.Append(GString("\n", GASCIIEncoding::Get()));
}

void PMacXSystemInfo::AppendGestaltLine(GString& report, const char* label, uint32_t selector) {
  int32_t response = 0;
  GBuffer value;
  // Any nonzero status, including an unknown selector, gives "not available".
  if (Gestalt(selector, &response) == 0) {
    value.SetInt(response);
  } else {
    value.Assign("not available");
  }
  AppendLine(report, label, GString(value, GASCIIEncoding::Get()));
}

GString PMacXSystemInfo::FormatVersion(const GBuffer& resource) {
  if (resource.GetLength() < 2)
    return GString("No Version res", GASCIIEncoding::Get());
  // The first byte holds two decimal digits of the major number, one per nibble. The second byte
  // holds minor in its high nibble and bugfix in its low one. For example, bytes 0x12 0x34 give
  // "12.3.4".
  const auto b0 = static_cast<uint8_t>(resource.GetData()[0]);
  const auto b1 = static_cast<uint8_t>(resource.GetData()[1]);
  GBuffer text;
  GBuffer number;
  text.Append(number.SetInt((b0 >> 4) * 10 + (b0 & 0x0F)));
  text.AppendByte('.');
  text.Append(number.SetInt(b1 >> 4));
  text.AppendByte('.');
  text.Append(number.SetInt(b1 & 0x0F));
  return GString(text, GASCIIEncoding::Get());
}
