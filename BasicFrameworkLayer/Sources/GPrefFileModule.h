// GPrefFileModule: a preference module kept in a preference file.
#pragma once

#include "GPathName.h"
#include "GPrefModule.h"

// Loads its file when made and writes it back on Save when dirty. The file
// is replaced atomically: a save writes a temporary file in the same folder,
// flushes it to the disk, checks it and renames it over the old file, so a
// failed or interrupted save leaves the old file whole (and the module
// dirty). The file is open only during a load or a save.
class GPrefFileModule : public GPrefModule {
 public:
  // Keeps path and a reference to encoding (the encoding the file is
  // written in), then loads the file. A GException while loading is dropped:
  // the module keeps what was read before it.
  GPrefFileModule(const GPathName& path, GEncoding* encoding);
  // Never saves.
  ~GPrefFileModule() override;

  // Empties the module, marks it clean and reads the file; a missing file
  // leaves it empty, damaged content keeps what was read before the damage.
  // A relative path throws GSimpleException 40068; file errors pass on.
  void Load() override;
  // When dirty: writes the whole module in its encoding (UTF-16 when it has
  // none) and marks it clean. Missing folders of the path are created. Throws 40068 for a relative
  // path and the file-system errors of writing; the old file is then
  // untouched and the module stays dirty.
  void Save() override;
  // Moves the module to path and saves it there, dirty or not.
  virtual void SaveAs(const GPathName& path);

  const GPathName& GetPathName() const { return path_; }

 private:
  // Replaces the file at path by one holding contents (see the class
  // comment). Throws the file-system errors.
  static void ReplaceFile(const GPathName& path, const GBuffer& contents);

  GPathName path_;
};
