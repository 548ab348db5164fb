// The watchdog's diagnostic stream: one process-wide std::ostream whose
// statements, each ended by std::endl, go to the destinations chosen on the
// command line (standard output, the system log, a dump file, the console).
#pragma once

#include <ostream>
#include <sstream>
#include <string>

#include "GMutex.h"
#include "GPathName.h"

class GBuffer;
class GDateTime;
class GException;
class GString;

namespace GNVDump {

// Destination bits.
constexpr int kStandardOutput = 1;
constexpr int kSystemLog = 2;
constexpr int kDumpFile = 4;
constexpr int kConsole = 8;
// Enable the stream without a writer.
constexpr int kUnusedDestination = 32;
constexpr int kSoapDestination = 64;

// Statement levels run from 0 (always written) to 6 (only at threshold 6).
constexpr int kDefaultLevel = 3;
constexpr int kMaxLevel = 6;

// Collects the text of one statement; sync hands it to every destination and
// empties the buffer. All fields are guarded by the owning stream's mutex.
template <class C>
class GNVDump_StreamBuf : public std::basic_stringbuf<C> {
 public:
  GNVDump_StreamBuf() : std::basic_stringbuf<C>(std::ios_base::in | std::ios_base::out) {}

  int destinations = 0;
  GPathName dumpFilePath;
  // The dump file's folder must be a private folder of ours (the shared
  // default under the temporary folder).
  bool dumpFolderMustBePrivate = false;
  int threshold = kDefaultLevel;
  int messageLevel = kDefaultLevel;
  // Level to restore when the current statement ends; -1: none.
  int pendingLevel = -1;

  // Back to the state at load: no destination, no dump file, default levels,
  // nothing collected.
  void Reset();
  // Ends the statement's level (pending level back into the message level).
  void RestorePendingLevel();

 protected:
  // Writes the collected text to every destination when the statement's
  // level is not above the threshold, then always empties the buffer and
  // restores a pending level. Never throws: a destination that cannot be
  // written (a dump file, standard output whose reader has gone) loses this
  // statement's copy only.
  int sync() override;
};

// The stream: starts silent (no buffer attached, failed state) until a
// destination is added.
template <class C>
class GNVDumpStream : public std::basic_ostream<C> {
 public:
  GNVDumpStream() : std::basic_ostream<C>(nullptr) {}
  ~GNVDumpStream() override = default;

  GNVDump_StreamBuf<C>& Buffer() { return buffer_; }
  GMutex& Mutex() { return mutex_; }

 private:
  GNVDump_StreamBuf<C> buffer_;
  GMutex mutex_;
};

extern template class GNVDump_StreamBuf<char>;
extern template class GNVDumpStream<char>;

using DumpStream = GNVDumpStream<char>;
using Manipulator = std::ostream& (*)(std::ostream&);

// The process-wide stream; built on first use and never destroyed, so
// threads and exit-time code may write to it to the end.
DumpStream& Stream();

// Configuration; each takes the stream mutex.
// ORs the bit into the destinations and attaches the buffer when none is.
void AddDestination(int destination);
// The file that destination 4 appends to.
void SetDumpFile(const GPathName& path);
// "KZDumpfile.log" in the folder "Dump" of the temporary folder.
GPathName GetDefaultDumpFile();
// Highest level that is written.
void SetThreshold(int level);

// True when a buffer is attached, some destination is set and the current
// message level is not above the threshold.
bool IsEnabled(DumpStream& stream);
// The level of the statement that follows; the former level returns when the
// statement ends, written or dropped.
void SetStatementLevel(int level);

// Guarded pieces: each takes the stream mutex, tests IsEnabled and writes
// only when it is true. Return the stream.
DumpStream& WriteManipulator(DumpStream& stream, Manipulator manipulator);
DumpStream& WriteException(DumpStream& stream, const GException& exception);
// An int; unsigned when the stream's base is hexadecimal or octal.
DumpStream& WriteInteger(DumpStream& stream, int value);

// Restores the state at load (silent, no dump file, levels 3, empty buffer).
void ResetForTesting();

// Platform writers of sync (GNVDump_Linux.cpp).
// The text at notice priority, as data: never taken as a format.
void WriteToSystemLog(const std::string& text);
// Appends the text's bytes to the regular file at path, created 0644 when
// missing with its missing folders 0755 (as the umask allows); never follows
// a link at the file and never blocks. With privateFolder, the folder must
// be a folder of the effective user (made 0700 when missing). Throws
// GException on failure.
void AppendToDumpFile(const GPathName& path, bool privateFolder, const std::string& text);

}  // namespace GNVDump

// Unguarded writers, for use inside guarded pieces and on other streams.
// The text as UTF-8 bytes.
void WriteString(std::ostream& stream, const GString& text);
// The buffer's bytes up to the first NUL.
void WriteBuffer(std::ostream& stream, const GBuffer& bytes);
// The date-time as its PDF date text.
void WriteDateTime(std::ostream& stream, const GDateTime& dateTime);

namespace GNVDump {

// Guarded insertion into the diagnostic stream, so statements read as
// `GNVDump::Stream() << "text " << value << std::endl;`. A null C string
// writes nothing.
DumpStream& operator<<(DumpStream& stream, const char* text);
DumpStream& operator<<(DumpStream& stream, const std::string& text);
DumpStream& operator<<(DumpStream& stream, const GString& text);
DumpStream& operator<<(DumpStream& stream, const GBuffer& bytes);
DumpStream& operator<<(DumpStream& stream, const GException& exception);
DumpStream& operator<<(DumpStream& stream, const GDateTime& dateTime);
DumpStream& operator<<(DumpStream& stream, int value);
DumpStream& operator<<(DumpStream& stream, Manipulator manipulator);

// Any other value the standard stream can format.
template <class T>
requires requires(std::ostream& out, const T& value) {
  out << value;
}
DumpStream& operator<<(DumpStream& stream, const T& value) {
  GMutexLocker lock(stream.Mutex());
  if (IsEnabled(stream))
    static_cast<std::ostream&>(stream) << value;
  return stream;
}

}  // namespace GNVDump
