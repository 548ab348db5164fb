// The log file's platform body: a regular file opened for appending, so
// every line lands at the end whoever else writes to the file.
#include "GNVLogFile.h"

#include <fcntl.h>

#include <string>

#include "ConvertOSErr.h"
#include "GBuffer.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFrameworkMessageIds.h"
#include "GNVFileUtilities.h"
#include "GOutStream.h"
#include "GString.h"
#include "PFileManager.h"

namespace {

class GAppendingFileStream : public GOutStream {
 public:
  explicit GAppendingFileStream(int fd) : fd_(fd) {}
  ~GAppendingFileStream() override { PFileManager::Close(fd_); }

  int Write(const GBuffer& bytes) override {
    size_t done = 0;
    const size_t length = static_cast<size_t>(bytes.GetLength());
    ConvertOSErr(PFileManager::Write(fd_, bytes.GetData(), length, &done));
    if (done < length)
      throw GSimpleException(kMsgCannotWriteFile);
    return static_cast<int>(done);
  }
  void Flush() override { ConvertOSErr(PFileManager::Sync(fd_)); }

 private:
  int fd_;
};

}  // namespace

GOutStream* OpenAppendingFile(const GString& path) {
  const std::string text = ToSystemPathText(path);
  int fd = -1;
  // A link is not followed and a FIFO or device does not block the start:
  // only a regular file is taken.
  ConvertOSErr(PFileManager::Open(
      text.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY, 0644, &fd));
  PFileInfo info;
  int status = PFileManager::GetDescriptorInfo(fd, &info);
  if (status == kNoErr && !info.IsRegularFile())
    status = kNotAFileErr;
  if (status != kNoErr) {
    PFileManager::Close(fd);
    ConvertOSErr(status);
  }
  return new GAppendingFileStream(fd);
}
