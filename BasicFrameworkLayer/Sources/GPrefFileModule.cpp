// The preference file module and the writer of whole preference files.
#include "GPrefFileModule.h"

#include "GDictListReader.h"
#include "GEncoding.h"
#include "GException.h"
#include "GOutStream.h"

namespace {

const GString& BeginPrefsText() {
  static const GString text("#BEGINPREFS");
  return text;
}

const GString& EndPrefsText() {
  static const GString text("#ENDPREFS");
  return text;
}

// Collects what is written, so that a save reaches the disk in one write.
class GMemoryOutStream : public GOutStream {
 public:
  int Write(const GBuffer& bytes) override {
    data.Append(bytes);
    return bytes.GetLength();
  }

  GBuffer data;
};

}  // namespace

void GPrefModule::WriteToStream(GOutStream& stream, GEncoding* encoding) const {
  GText2BinStream out(&stream, encoding);
  out.WriteText(BeginPrefsText());
  out.WriteEOL();
  sections_.ForEach([&](const GBuffer& name, const GPrefSection& keys) {
    // A section without keys would read back as nothing anyway.
    if (keys.GetCount() == 0)
      return;
    out.WriteEOL();
    out.WriteQuoted(GString(name, GASCIIEncoding::Get()));
    out.WriteEOL();
    WriteDict(keys, out);
  });
  out.WriteEOL();
  out.WriteText(EndPrefsText());
  out.WriteEOL();
}

GPrefFileModule::GPrefFileModule(const GPathName& path, GEncoding* encoding)
    : GPrefModule(encoding), path_(path) {
  try {
    Load();
  } catch (const GException&) {
    // A damaged or unreadable file leaves the module with what was read.
  }
}

GPrefFileModule::~GPrefFileModule() = default;

void GPrefFileModule::Load() {
  SetDirtyFlag(false);
  Sections().Clear();
  GDictBufferReader<GBuffer, GString> reader(&Sections(), BeginPrefsText(), EndPrefsText());
  try {
    reader.Read(path_);
  } catch (...) {
    RemoveStaleTemporaryFiles(path_);
    throw;
  }
  RemoveStaleTemporaryFiles(path_);
}

void GPrefFileModule::Save() {
  if (!IsDirty())
    return;
  path_.CheckValid();
  GEncoding* encoding = GetEncoding() != nullptr ? GetEncoding() : GUnicodeEncoding::Get();
  GMemoryOutStream contents;
  WriteToStream(contents, encoding);
  GPathName folder = path_.GetParent();
  if (explicitModes_) {
    CreateFoldersWithMode(folder, folderMode_);
    ReplaceFile(path_, contents.data, &fileMode_);
  } else {
    folder.CreateFolder();
    ReplaceFile(path_, contents.data, nullptr);
  }
  SetDirtyFlag(false);
  RemoveStaleTemporaryFiles(path_);
}

void GPrefFileModule::SetCreationModes(uint32_t folderMode, uint32_t fileMode) {
  explicitModes_ = true;
  folderMode_ = folderMode & 07777;
  fileMode_ = fileMode & 07777;
}

void GPrefFileModule::SaveAs(const GPathName& path) {
  path_ = path;
  SetDirty(true);
  Save();
}
