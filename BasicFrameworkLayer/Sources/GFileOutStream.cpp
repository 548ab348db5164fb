// The file output stream over its own file object.
#include "GFileOutStream.h"

#include <memory>

#include "GExceptionLocation.h"
#include "GFileBase.h"
#include "GFileSystem.h"
#include "GPathName.h"
#include "PMacFileImp.h"

GFileOutStream::GFileOutStream(const GPathName& path, bool truncate) {
  GPathName target(path);
  GPathUseScope use(target);
  auto file = std::make_unique<GFileBase<PMacFileImp>>(target, false);
  target.CheckValid();
  if (!GFileSystem::IsFile(target))
    GFileSystem::CreateFile(target);
  {
    GExceptionLocation location(target);
    if (!file->IsOpen()) {
      // kCreate keeps GFileBase::Open from deferring: kWrite alone would open for reading and
      // reopen for writing only at the first write.
      file->Open(truncate ? PMacFileImp::kWrite | PMacFileImp::kCreate | PMacFileImp::kTruncate
                          : PMacFileImp::kWrite | PMacFileImp::kCreate);
    }
  }
  // Released only once the open has succeeded: an exception above lets the unique_ptr destroy the
  // file object, whose destructor closes it.
  file_ = file.release();
  ownsFile_ = true;
}

GFileOutStream::~GFileOutStream() {
  if (ownsFile_) {
    delete file_;  // closes the file; its failures are dropped there
  } else if (file_ != nullptr) {
    try {
      file_->Flush();
    } catch (...) {
    }
  }
}

int GFileOutStream::Write(const GBuffer& bytes) {
  return static_cast<int>(file_->Write(bytes));
}

uint64_t GFileOutStream::Skip(uint64_t count) {
  // Only the cached position moves; GetPosition asks the file when its cache is unknown, and the
  // seek itself happens at the next write.
  file_->SetPosition(file_->GetPosition() + static_cast<int64_t>(count));
  return count;
}

void GFileOutStream::Rewind() {
  file_->SetPosition(0);
}

void GFileOutStream::Flush() {
  file_->Flush();
}

int64_t GFileOutStream::GetSize() {
  return file_->GetSize();
}
