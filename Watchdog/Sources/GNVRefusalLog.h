// GNVRefusalLog: the control port's refusals, written to log.txt at a
// bounded rate per cause.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// Counts refusals per cause. The first refusal of a cause is logged at once;
// later ones are counted and logged as one line with their number at most
// once per period (at the next refusal or Flush after it has passed). Every
// member is thread-safe.
class GNVRefusalLog {
 public:
  enum Cause : int {
    kOtherUser,         // the peer runs as another user
    kUnidentifiedPeer,  // the peer's socket has no owner any more (or none)
    kOriginHeader,      // the request carried an HTTP Origin header
    kCauseCount,
  };
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  using Writer = std::function<void(const std::string& line)>;
  static constexpr std::chrono::seconds kPeriod{60};

  // clock: the time source (the steady clock when empty); writer: where a
  // line goes (log.txt through LogEvent when empty).
  explicit GNVRefusalLog(Clock clock = {}, Writer writer = {});

  void Refuse(Cause cause);
  // Logs the counts of the causes whose period has passed; with all, every
  // count still held.
  void Flush(bool all = false);

  // The log line of a cause: its text, and with count > 0 the number of
  // refusals since the cause's last line.
  static std::string Line(Cause cause, int64_t count);

 private:
  struct Entry {
    bool logged = false;
    std::chrono::steady_clock::time_point lastLine;
    int64_t pending = 0;
  };

  std::chrono::steady_clock::time_point Now() const;
  // Takes the pending count of entry when due (or forced); 0 when none.
  int64_t TakeDue(Entry& entry, std::chrono::steady_clock::time_point now, bool force);
  void Write(const std::string& line) const;

  Clock clock_;
  Writer writer_;
  std::mutex mutex_;
  std::array<Entry, kCauseCount> entries_;
};
