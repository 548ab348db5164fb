// GNVRefusalLog: first refusal per cause at once, then counts per period.
#include "GNVRefusalLog.h"

#include <utility>
#include <vector>

#include "GMessage.h"
#include "GNVLogFile.h"
#include "GString.h"

namespace {

// Indexed by Cause, so the order of these texts must follow the enum's order; kCauseCount sizes
// the array.
const char* const kCauseTexts[GNVRefusalLog::kCauseCount] = {
    "Refused a control connection from a process of another user",
    "Refused a control connection whose peer could not be identified (closed or orphaned socket)",
    "Refused a control request carrying an Origin header",
};

}  // namespace

GNVRefusalLog::GNVRefusalLog(Clock clock, Writer writer)
    : clock_(std::move(clock)), writer_(std::move(writer)) {}

// An injected clock lets a caller step time past kPeriod without waiting.
std::chrono::steady_clock::time_point GNVRefusalLog::Now() const {
  return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// With count 3 the line ends in " (3 more since the last line)"; count 0 gives the bare text, as
// for a cause's first refusal.
std::string GNVRefusalLog::Line(Cause cause, int64_t count) {
  std::string line = kCauseTexts[cause];
  if (count > 0)
    line += " (" + std::to_string(count) + " more since the last line)";
  return line;
}

// Taking the count also restarts the period at now. With a line at t=0, a refusal at t=30 only
// raises pending to 1; one at t=61 makes it 2, returns 2 and sets lastLine to 61.
int64_t GNVRefusalLog::TakeDue(Entry& entry,
                               std::chrono::steady_clock::time_point now,
                               bool force) {
  if (entry.pending == 0 || (!force && now - entry.lastLine < kPeriod))
    return 0;
  const int64_t count = entry.pending;
  entry.pending = 0;
  entry.lastLine = now;
  return count;
}

void GNVRefusalLog::Refuse(Cause cause) {
  std::string line;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry& entry = entries_[cause];
    const auto now = Now();
    // The first refusal starts the period and is not counted as pending.
    if (!entry.logged) {
      entry.logged = true;
      entry.lastLine = now;
      line = Line(cause, 0);
    } else {
      ++entry.pending;
      if (const int64_t count = TakeDue(entry, now, false); count > 0)
        line = Line(cause, count);
    }
  }
  // Written outside the lock: the log file takes its own.
  if (!line.empty())
    Write(line);
}

void GNVRefusalLog::Flush(bool all) {
  std::vector<std::string> lines;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = Now();
    for (int cause = 0; cause < kCauseCount; ++cause) {
      if (const int64_t count = TakeDue(entries_[cause], now, all); count > 0)
        lines.push_back(Line(static_cast<Cause>(cause), count));
    }
  }
  for (const std::string& line : lines)
    Write(line);
}

void GNVRefusalLog::Write(const std::string& line) const {
  if (writer_)
    writer_(line);
  else
    LogEvent(GMessage(GString(line.c_str())));
}
