// PFolderIterator: reads the names in a folder in batches, with each item's
// kind, for the directory walker; and the identity of a folder, by which
// walks and tree copies notice cycles.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One item of a folder as the folder reports it: links are not followed.
struct PFolderItem {
  std::string name;
  bool isFolder = false;
  bool isLink = false;
};

// The device and inode of an item: two equal identities name one item.
struct PItemIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const PItemIdentity& other) const = default;
};

// An open folder. Statuses are those of ConvertOSErr.h. One thread at a
// time.
class PFolderIterator {
 public:
  PFolderIterator() = default;
  ~PFolderIterator();
  PFolderIterator(const PFolderIterator&) = delete;
  PFolderIterator& operator=(const PFolderIterator&) = delete;

  // Opens the folder at the absolute path (links followed), close-on-exec.
  int Open(const std::string& path);
  // Appends up to max items (without "." and ".."). kErrFSNoMoreItems when
  // the folder is exhausted (after appending the last items), 0 when more
  // may follow, another status when reading failed.
  int ReadBatch(int max, std::vector<PFolderItem>* out);
  void Close();

  // The identity of the item at path, links followed.
  static int GetIdentity(const std::string& path, PItemIdentity* identity);

  // Opening the folder at exactly path fails with status until cleared.
  static void FailFolderForTesting(const std::string& path, int status);
  static void ClearFailuresForTesting();

 private:
  void* dir_ = nullptr;  // the DIR stream
};
