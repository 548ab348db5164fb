// The watchdog's log file "log.txt": one UTF-8 line per event or exception,
// stamped with the local date and time, appended across runs. Every entry
// also goes to the diagnostic stream.
#pragma once

class GException;
class GMessage;
class GOutStream;
class GString;

// Opens "log.txt" in the watchdog's preference folder for appending (the
// file is created 0644 when missing). A link, FIFO or anything else than a
// regular file there is not opened. A failure is written to the diagnostic
// stream and leaves the log closed; never throws.
void OpenLogFile();
// Closes the log; later entries reach only the diagnostic stream.
void CloseLogFile();
// Writes "<date> - <time>: <text>" and LF as one write when the log is open.
// A failure is written to the diagnostic stream; never throws. The caller
// holds the log mutex (LogEvent and LogGException take it).
void WriteLogLine(const GString& text);
// The event's text to the diagnostic stream (" -!- Log Event: ") and the log.
void LogEvent(const GMessage& event);
// The exception's full text, " at " and place to the diagnostic stream
// (" -!- Log GException: ") and the log.
void LogGException(const GException& exception, const GString& place);

// Opens the regular file at path for appending, created 0644 when missing:
// the platform body of OpenLogFile. A link at path is not followed and
// nothing else than a regular file is opened. Throws GException on failure.
GOutStream* OpenAppendingFile(const GString& path);
