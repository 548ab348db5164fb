// The file input stream: each stream keeps its own position in a file object
// shared with its clones.
#include "GFileInStream.h"

#include <algorithm>

#include "GFileBase.h"
#include "GPathName.h"
#include "PMacFileImp.h"

GFileInStream::GFileInStream(const GPathName& path) {
  // A failed open releases the file object with the member, which closes
  // whatever was opened.
  file_.Reset(new GFileBase<PMacFileImp>(path, false));
  file_->Open(PMacFileImp::kRead);
}

GFileInStream::GFileInStream(const GSharedPtr<GFileBase<PMacFileImp>>& file, int64_t position)
    : file_(file), position_(position) {}

GFileInStream::~GFileInStream() = default;

GInStream* GFileInStream::Clone() {
  return new GFileInStream(file_, position_);
}

void GFileInStream::SyncPosition() {
  // Clones move the shared file object; a failed read leaves its position
  // unknown. Either way this stream's own position is the one that holds.
  if (file_->GetCachedPosition() != position_)
    file_->SetPosition(position_);
}

int GFileInStream::Read(GBuffer& out, int n) {
  SyncPosition();
  int count = static_cast<int>(file_->Read(out, n));
  if (count <= 0)
    return -1;
  position_ += count;
  return count;
}

int64_t GFileInStream::Skip(int64_t n) {
  int64_t left = std::max<int64_t>(GetSize() - position_, 0);
  n = std::clamp<int64_t>(n, 0, left);
  position_ += n;
  SyncPosition();
  return n;
}

void GFileInStream::Rewind() {
  position_ = 0;
}

int64_t GFileInStream::GetSize() {
  return file_->GetSize();
}
