// GPrefFileModule: a preference module kept in a preference file.
#pragma once

#include <cstdint>

#include "GPathName.h"
#include "GPrefModule.h"

// Loads its file when made and writes it back on Save when dirty. The file
// is replaced atomically: a save writes a temporary file in the same folder,
// flushes it to the disk, checks it and renames it over the old file, so a
// failed or interrupted save leaves the old file whole (and the module
// dirty). A temporary file is named after the file and the writer's process
// id; each load and save removes those of the file whose writer has ended
// (left by a save that was killed). The file is open only during a load or a
// save.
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
  // none) and marks it clean. Missing folders of the path are created (see
  // SetCreationModes for their mode). A file that already exists keeps its
  // mode. Throws 40068 for a relative path, 40004 for a path text that does
  // not convert exactly to the system's, and the file-system errors of
  // writing; the old file is then untouched and the module stays dirty.
  void Save() override;
  // Moves the module to path and saves it there, dirty or not.
  virtual void SaveAs(const GPathName& path);

  // From now on a save gives the folders it creates exactly folderMode and a
  // file it creates (none was there) exactly fileMode, whatever the umask.
  // Only the permission bits (07777) count. Existing folders and files keep
  // their modes. Without this call, creation follows the umask (0777 folders,
  // 0666 files).
  void SetCreationModes(uint32_t folderMode, uint32_t fileMode);

  // Creates the file at path, empty, and every missing folder above it, with
  // exactly these permission bits whatever the umask (folders folderMode,
  // the file fileMode; for instance 0755 and 0644). An existing folder or
  // file is left as it is, its mode included; a symbolic link at path is
  // never followed to create its target. True when this call created the
  // file. Throws 40068 for a relative path, 40004 for a path text that does
  // not convert exactly, 40015 when a file stands where a folder is needed
  // (40044 when it stands higher up), 40032 when path is a folder, and the
  // file-system errors. Safe to call from several threads and processes at
  // once: exactly one of them creates the file.
  static bool CreateFileWithModes(const GPathName& path, uint32_t folderMode, uint32_t fileMode);

  const GPathName& GetPathName() const { return path_; }

 private:
  // Replaces the file at path by one holding contents (see the class
  // comment). A new file gets *newFileMode exactly when it is set, else
  // 0666 as the umask allows. Throws the file-system errors.
  static void ReplaceFile(const GPathName& path,
                          const GBuffer& contents,
                          const uint32_t* newFileMode);
  // Removes the temporary files of path's file whose writing process no
  // longer runs. Best effort: failures are ignored.
  static void RemoveStaleTemporaryFiles(const GPathName& path) noexcept;
  // Creates the missing folders of folder with exactly mode.
  static void CreateFoldersWithMode(const GPathName& folder, uint32_t mode);

  GPathName path_;
  bool explicitModes_ = false;
  uint32_t folderMode_ = 0;
  uint32_t fileMode_ = 0;
};
