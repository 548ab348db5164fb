// The diagnostic stream: its buffer's sync, configuration and the guarded
// writers.
#include "GNVDump.h"

#include <cstdio>
#include <cstring>
#include <iostream>

#include "GBuffer.h"
#include "GDateTime.h"
#include "GEncoding.h"
#include "GException.h"
#include "GFileSystem.h"
#include "GPlatformEncoding.h"
#include "GString.h"

namespace GNVDump {

namespace {

constexpr int kTemporaryFolderId = -2;

// A line that standard output does not take (a pipe whose reader has gone,
// a full disk) is lost alone: the stream is made usable for the next one.
void WriteToStandardOutput(const std::string& text) {
  std::cout << text << std::flush;
  // A failed write sets the stream's error state and stdout's error flag; both are cleared so the
  // next line can be written.
  if (!std::cout) {
    std::cout.clear();
    std::clearerr(stdout);
  }
}

bool IsEndOfLine(Manipulator manipulator) {
  // Only the char instantiation of std::endl counts as an end of statement; std::flush and other
  // manipulators do not.
  return manipulator == static_cast<Manipulator>(std::endl<char, std::char_traits<char>>);
}

}  // namespace

template <class C>
void GNVDump_StreamBuf<C>::Reset() {
  destinations = 0;
  dumpFilePath.Clear();
  dumpFolderMustBePrivate = false;
  threshold = kDefaultLevel;
  messageLevel = kDefaultLevel;
  pendingLevel = -1;
  this->str(std::basic_string<C>());
}

template <class C>
void GNVDump_StreamBuf<C>::RestorePendingLevel() {
  // -1 means no level was saved; with pendingLevel 3 and messageLevel 5, the level goes back to 3
  // and pendingLevel to -1.
  if (pendingLevel != -1) {
    messageLevel = pendingLevel;
    pendingLevel = -1;
  }
}

template <class C>
int GNVDump_StreamBuf<C>::sync() {
  // A statement above the threshold writes nothing but is still emptied below: level 5 with
  // threshold 3 is dropped.
  if (destinations != 0 && messageLevel <= threshold) {
    const std::basic_string<C> text = this->str();
    // kStandardOutput and kConsole both write to standard output, so with both set each statement
    // appears twice.
    if ((destinations & kStandardOutput) != 0)
      WriteToStandardOutput(text);
    if ((destinations & kSystemLog) != 0)
      WriteToSystemLog(text);
    if ((destinations & kDumpFile) != 0) {
      // A dump file that cannot be written loses this copy only; the other
      // destinations and later statements go on.
      try {
        AppendToDumpFile(dumpFilePath, dumpFolderMustBePrivate, text);
      } catch (...) {
      }
    }
    if ((destinations & kConsole) != 0)
      WriteToStandardOutput(text);
  }
  // Emptied on every sync; otherwise a dropped statement's text would be prepended to the next
  // one.
  this->str(std::basic_string<C>());
  // Restored here, so a SetStatementLevel call covers one statement only.
  RestorePendingLevel();
  // Always 0, so a destination's failure never sets the stream's error state.
  return 0;
}

template class GNVDump_StreamBuf<char>;
template class GNVDumpStream<char>;

DumpStream& Stream() {
  // Never destroyed: threads and exit-time code may still write to it.
  static DumpStream* stream = new DumpStream;
  return *stream;
}

void AddDestination(int destination) {
  DumpStream& stream = Stream();
  GMutexLocker lock(stream.Mutex());
  // kUnusedDestination (32) makes destinations non-zero, so IsEnabled can be true without any
  // writer.
  stream.Buffer().destinations |= destination;
  // Attaching a buffer through basic_ios::rdbuf also clears the failed state the null buffer set
  // at construction.
  if (stream.rdbuf() == nullptr)
    stream.rdbuf(&stream.Buffer());
}

GPathName GetDefaultDumpFile() {
  GPathName path = GFileSystem::GetSpecialFolder(kTemporaryFolderId);
  path.AppendText(GString("Dump"));
  path.AppendText(GString("KZDumpfile.log"));
  return path;
}

void SetDumpFile(const GPathName& path) {
  // Computed before the lock: the special-folder lookup takes its own.
  const bool isDefault = path.GetPath() == GetDefaultDumpFile().GetPath();
  DumpStream& stream = Stream();
  GMutexLocker lock(stream.Mutex());
  stream.Buffer().dumpFilePath = path;
  // Matching is by path text, so passing the default path explicitly also requires the private
  // folder.
  stream.Buffer().dumpFolderMustBePrivate = isDefault;
}

void SetThreshold(int level) {
  DumpStream& stream = Stream();
  GMutexLocker lock(stream.Mutex());
  stream.Buffer().threshold = level;
}

bool IsEnabled(DumpStream& stream) {
  GMutexLocker lock(stream.Mutex());
  const GNVDump_StreamBuf<char>& buffer = stream.Buffer();
  // The rdbuf test matters because ResetForTesting detaches the buffer while the destination bits
  // are cleared.
  return stream.rdbuf() != nullptr && buffer.destinations != 0 &&
         buffer.messageLevel <= buffer.threshold;
}

void SetStatementLevel(int level) {
  DumpStream& stream = Stream();
  GMutexLocker lock(stream.Mutex());
  GNVDump_StreamBuf<char>& buffer = stream.Buffer();
  // A second level within one statement must not lose the level to return to.
  if (buffer.pendingLevel == -1)
    buffer.pendingLevel = buffer.messageLevel;
  buffer.messageLevel = level;
}

DumpStream& WriteManipulator(DumpStream& stream, Manipulator manipulator) {
  GMutexLocker lock(stream.Mutex());
  if (IsEnabled(stream)) {
    // Runs on the stream itself; std::endl writes a newline and flushes, which calls sync.
    manipulator(stream);
  } else if (IsEndOfLine(manipulator)) {
    // A dropped statement ends here too: its level returns.
    stream.Buffer().RestorePendingLevel();
  }
  return stream;
}

DumpStream& WriteException(DumpStream& stream, const GException& exception) {
  GMutexLocker lock(stream.Mutex());
  if (IsEnabled(stream)) {
    const GString text = exception.GetFullMessageText();
    if (IsEnabled(stream))
      WriteString(stream, text);
  }
  return stream;
}

DumpStream& WriteInteger(DumpStream& stream, int value) {
  GMutexLocker lock(stream.Mutex());
  if (IsEnabled(stream)) {
    const std::ios_base::fmtflags base = stream.flags() & std::ios_base::basefield;
    // The unsigned cast makes -1 in hex write ffffffff.
    if (base == std::ios_base::hex || base == std::ios_base::oct)
      static_cast<std::ostream&>(stream) << static_cast<unsigned>(value);
    else
      static_cast<std::ostream&>(stream) << value;
  }
  return stream;
}

void ResetForTesting() {
  DumpStream& stream = Stream();
  GMutexLocker lock(stream.Mutex());
  // Detaching the buffer puts the stream back into its failed, silent state.
  stream.rdbuf(nullptr);
  stream.Buffer().Reset();
  // Resets the flags so that a hex base set by one test does not carry into the next.
  stream.flags(std::ios_base::dec | std::ios_base::skipws);
}

DumpStream& operator<<(DumpStream& stream, const char* text) {
  GMutexLocker lock(stream.Mutex());
  // A null pointer is skipped, because inserting it into a std::ostream is undefined.
  if (text != nullptr && IsEnabled(stream))
    static_cast<std::ostream&>(stream) << text;
  return stream;
}

DumpStream& operator<<(DumpStream& stream, const std::string& text) {
  GMutexLocker lock(stream.Mutex());
  if (IsEnabled(stream))
    static_cast<std::ostream&>(stream) << text;
  return stream;
}

DumpStream& operator<<(DumpStream& stream, const GString& text) {
  GMutexLocker lock(stream.Mutex());
  if (IsEnabled(stream))
    WriteString(stream, text);
  return stream;
}

DumpStream& operator<<(DumpStream& stream, const GBuffer& bytes) {
  GMutexLocker lock(stream.Mutex());
  if (IsEnabled(stream))
    WriteBuffer(stream, bytes);
  return stream;
}

DumpStream& operator<<(DumpStream& stream, const GException& exception) {
  return WriteException(stream, exception);
}

DumpStream& operator<<(DumpStream& stream, const GDateTime& dateTime) {
  GMutexLocker lock(stream.Mutex());
  if (IsEnabled(stream))
    WriteDateTime(stream, dateTime);
  return stream;
}

DumpStream& operator<<(DumpStream& stream, int value) {
  return WriteInteger(stream, value);
}

DumpStream& operator<<(DumpStream& stream, Manipulator manipulator) {
  return WriteManipulator(stream, manipulator);
}

}  // namespace GNVDump

void WriteString(std::ostream& stream, const GString& text) {
  GBuffer bytes;
  text.GetBytes(bytes, GUTF8Encoding::Get());
  WriteBuffer(stream, bytes);
}

void WriteBuffer(std::ostream& stream, const GBuffer& bytes) {
  // Read in place: CString would write a terminator into a shared buffer.
  const char* data = bytes.GetData();
  const size_t length = static_cast<size_t>(bytes.GetLength());
  // An empty or data-less buffer writes nothing.
  if (data == nullptr || length == 0)
    return;
  // Output stops at the first NUL: the bytes "ab\0cd" write "ab".
  const void* nul = std::memchr(data, '\0', length);
  stream.write(data, nul != nullptr ? static_cast<const char*>(nul) - data
                                    : static_cast<std::streamsize>(length));
}

void WriteDateTime(std::ostream& stream, const GDateTime& dateTime) {
  GBuffer bytes;
  dateTime.GetPDFDateString(bytes);
  // The PDF date bytes are decoded in the system encoding, then WriteString re-encodes them as
  // UTF-8.
  WriteString(stream, GString(bytes, GPlatformEncoding::GetSystemEncoding()));
}
