// Measures the release watchdog end to end in temporary install trees, with
// the engine stand-in at the engine's path: crash to restart, hang to
// SIGTERM, idle cost against a bare 2 ms sleep loop, and the control port's
// latency and throughput. Prints each figure with its goal and the ratio.
//
// Usage: WatchdogBench [--only crash,hang,idle,control] [--kills N]
//                      [--hang-rounds N] [--idle-seconds N] [--keep]
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QSettings>
#include <QString>

#include "../BenchFramework.h"
#include "GEncoding.h"
#include "GPathName.h"
#include "GPrefFileModule.h"
#include "GString.h"
#include "GflCustomization.h"

namespace fs = std::filesystem;

namespace {

// These defaults apply when a flag is absent; an empty only list runs every section.
struct Options {
  std::vector<std::string> only;
  int kills = 40;
  int hangRounds = 5;
  int idleSeconds = 30;
  bool keep = false;
};

// Monotonic milliseconds, the same clock as the stamps on the engine's start lines, so the two can
// be subtracted directly.
double NowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// For 1500.7 ms the span is 1 s and (1500.7 − 1000) × 1e6 = 500,700,000 ns.
void SleepMs(double ms) {
  timespec span{
      static_cast<time_t>(ms / 1000),
      static_cast<long>((ms - static_cast<double>(static_cast<long>(ms / 1000)) * 1000) * 1e6)};
  // nanosleep writes the time still to sleep back into span, so after a signal only what is left
  // is slept.
  while (nanosleep(&span, &span) != 0 && errno == EINTR) {
  }
}

// The nearest-rank percentile p (0..100) of values; 0 when there are none.
double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  // The rank is the ceiling of p percent of the count: p 90 of 40 values gives 36.999999, so rank
  // 36; p 50 of 3 gives 2.499999, so rank 2, the middle value. The clamp turns p 0 into rank 1.
  size_t rank = static_cast<size_t>(p / 100.0 * static_cast<double>(values.size()) + 0.999999);
  rank = std::clamp<size_t>(rank, 1, values.size());
  return values[rank - 1];
}

std::string ReadText(const std::string& path) {
  // Returns empty text when the file cannot be opened.
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string LoadAverage() {
  // The first three fields are the 1-, 5- and 15-minute load averages.
  std::istringstream fields(ReadText("/proc/loadavg"));
  std::string one, five, fifteen;
  fields >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Binding to port 0 lets the kernel pick a free loopback port. The socket is closed right away, so
// the port was only free when checked. Returns 0 if any step fails.
int UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  if (fd >= 0)
    close(fd);
  return port;
}

// Exit statuses of the children reaped so far. The bench is a subreaper, so
// the engines that the watchdog starts detached become its children too and
// a killed engine does not stay a zombie.
std::map<pid_t, int>& ReapedChildren() {
  static std::map<pid_t, int> reaped;
  return reaped;
}

// Collects every child that has exited, without blocking, and keeps its status. PollFor calls this
// on every round, so ended engines are noticed while the bench waits.
void ReapChildren() {
  int status = 0;
  for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;)
    ReapedChildren()[pid] = status;
}

bool HasEnded(pid_t pid) {
  ReapChildren();
  // A pid counts as ended once it has been reaped, or once kill(pid, 0) fails; the second check
  // also covers pids that are not children of this process.
  return ReapedChildren().count(pid) != 0 || kill(pid, 0) != 0;
}

// Polls every millisecond until done() holds or timeoutMs have passed.
template <class Predicate>
bool PollFor(Predicate done, double timeoutMs) {
  // Children are reaped before each check, so predicates that use HasEnded see fresh state. A
  // done() that already holds returns at once without sleeping.
  const double deadline = NowMs() + timeoutMs;
  for (;;) {
    ReapChildren();
    if (done())
      return true;
    if (NowMs() >= deadline)
      return false;
    SleepMs(1);
  }
}

// The engine's event file, each complete line stamped with the time the
// bench first saw it.
class EventLog {
 public:
  struct Line {
    double seenMs;
    std::string text;
  };

  explicit EventLog(std::string path) : path_(std::move(path)) {}

  // Reopens the file on every call and reads from the saved offset until the end, so lines the
  // engine appends later are picked up; a missing file changes nothing. A last line with no
  // newline yet stays in partial_ until it is complete. Every line found in one call gets the same
  // stamp, taken after the read.
  void Refresh() {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
      return;
    char chunk[8192];
    ssize_t n;
    while ((n = pread(fd, chunk, sizeof chunk, static_cast<off_t>(offset_))) > 0) {
      offset_ += static_cast<size_t>(n);
      partial_.append(chunk, static_cast<size_t>(n));
    }
    close(fd);
    const double now = NowMs();
    // seenMs is when the bench read the line, not when the engine wrote it.
    for (size_t end; (end = partial_.find('\n')) != std::string::npos;) {
      lines_.push_back({now, partial_.substr(0, end)});
      partial_.erase(0, end + 1);
    }
  }

  const std::vector<Line>& Lines() const { return lines_; }

  // The lines that start with word.
  std::vector<Line> Starting(const std::string& word) const {
    std::vector<Line> found;
    for (const Line& line : lines_) {
      // rfind(word, 0) matches only at the start, so it is a prefix test.
      if (line.text.rfind(word, 0) == 0)
        found.push_back(line);
    }
    return found;
  }

  // Counts are totals over the whole file, so callers pass a running total, such as 2 for the
  // start after the first kill.
  bool WaitForCount(const std::string& word, size_t count, double timeoutMs) {
    return PollFor(
        [&] {
          Refresh();
          return Starting(word).size() >= count;
        },
        timeoutMs);
  }

 private:
  std::string path_;
  size_t offset_ = 0;
  std::string partial_;
  std::vector<Line> lines_;
};

// "start <pid> <monotonic-ms> ..." -> pid and ms.
void ParseStart(const std::string& line, pid_t* pid, double* ms) {
  // Skips the six characters of "start " and reads the pid, then the milliseconds; a field that is
  // missing stays 0.
  std::istringstream fields(line.substr(6));
  long long id = 0, at = 0;
  fields >> id >> at;
  *pid = static_cast<pid_t>(id);
  *ms = static_cast<double>(at);
}

// Copies a program into an install tree and writes it back to disk: the
// page cache of a file written moments ago stays dirty for minutes, and its
// mapped pages would count as the running program's own dirty memory.
void CopyInstalled(const std::string& from, const std::string& to) {
  // copy_file fails when the target already exists, and each Install writes into a fresh folder.
  fs::copy_file(from, to);
  const int fd = open(to.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0 || fsync(fd) != 0) {
    perror(to.c_str());
    std::exit(2);
  }
  close(fd);
}

// One install tree with its own home folders, the watchdog beside the
// engine's bundle, a free port pair in the server's Qt settings and the
// watchdog's settings file.
class Install {
 public:
  Install(const std::map<std::string, std::string>& monitoring,
          const std::string& engineArguments,
          bool keep)
      : keep_(keep) {
    // mkdtemp replaces the XXXXXX in place, so every install gets its own folder and several can
    // run side by side, as IdleCost does.
    char pattern[] = "/tmp/fnwbench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      perror("mkdtemp");
      std::exit(2);
    }
    root_ = pattern;
    fs::create_directories(root_ + "/data");
    fs::create_directories(root_ + "/config");
    watchdog_ = root_ + "/Watchdog";
    CopyInstalled(WATCHDOG_EXECUTABLE, watchdog_);
    const std::string engineFolder = root_ + "/FullNorvik_Service.app/Contents/MacOS";
    fs::create_directories(engineFolder);
    CopyInstalled(FAKE_ENGINE_PATH, engineFolder + "/FullNorvik_Service");
    events_ = std::make_unique<EventLog>(root_ + "/engine-events.txt");
    // The ports are chosen before the settings that carry them are written.
    controlPort_ = UnusedPort();
    enginePort_ = UnusedPort();
    WriteQtSettings();
    // With enginePort_ 40123, the extra arguments read "--port 40123 --events
    // <root>/engine-events.txt " followed by engineArguments.
    WriteSettings(monitoring, "--port " + std::to_string(enginePort_) + " --events " + root_ +
                                  "/engine-events.txt " + engineArguments);
  }

  // Stop runs before the tree is removed, so no watchdog or engine is still using its files.
  ~Install() {
    Stop();
    if (!keep_) {
      std::error_code ignored;
      fs::remove_all(root_, ignored);
    } else {
      std::printf("kept install tree %s\n", root_.c_str());
    }
  }

  Install(const Install&) = delete;
  Install& operator=(const Install&) = delete;

  void Start() {
    const std::string output = root_ + "/output.txt";
    // HOME and both XDG folders point into the tree, and every other variable is inherited, so the
    // watchdog reads the settings the constructor wrote and not the user's.
    std::vector<std::string> environment{"XDG_DATA_HOME=" + root_ + "/data",
                                         "XDG_CONFIG_HOME=" + root_ + "/config", "HOME=" + root_};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      const std::string entry(*variable);
      if (entry.rfind("XDG_DATA_HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
          entry.rfind("HOME=", 0) != 0)
        environment.push_back(entry);
    }
    // envp points into environment, which stays alive until execve runs in the child.
    std::vector<char*> envp;
    for (std::string& entry : environment)
      envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string dashDs = "-ds";
    char* argv[] = {watchdog_.data(), dashDs.data(), nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      // Output and errors are appended to output.txt. O_CLOEXEC closes fd itself at exec, while
      // its copies on 1 and 2 stay open.
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      chdir(root_.c_str());
      execve(argv[0], argv, envp.data());
      // The child exits with 127 only when execve fails.
      _exit(127);
    }
  }

  // SIGTERM, then SIGKILL when the watchdog has not ended within 15 s; then
  // every engine still running is killed.
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      if (!PollFor([&] { return HasEnded(pid_); }, 15000)) {
        std::fprintf(stderr, "the watchdog did not end on SIGTERM\n");
        kill(pid_, SIGKILL);
        PollFor([&] { return HasEnded(pid_); }, 5000);
      }
      // pid_ set to -1 makes a later Stop, such as the destructor's, skip the signals.
      pid_ = -1;
    }
    events_->Refresh();
    // Engines are found from the start lines in the event file, not through the watchdog, which
    // may already have ended; each one still running gets SIGKILL.
    for (const EventLog::Line& line : events_->Starting("start ")) {
      pid_t engine = 0;
      double ignored = 0;
      ParseStart(line.text, &engine, &ignored);
      if (engine > 0 && !HasEnded(engine))
        kill(engine, SIGKILL);
    }
    ReapChildren();
  }

  pid_t Pid() const { return pid_; }
  int ControlPort() const { return controlPort_; }
  EventLog& Events() { return *events_; }
  std::string Output() const { return ReadText(root_ + "/output.txt"); }

  // The pid of the engine that started last; 0 when none has.
  pid_t LastEngine() const {
    const std::vector<EventLog::Line> starts = events_->Starting("start ");
    if (starts.empty())
      return 0;
    pid_t pid = 0;
    double ignored = 0;
    ParseStart(starts.back().text, &pid, &ignored);
    return pid;
  }

 private:
  // Writes the control and engine ports to an INI file under the tree's config folder, named after
  // the customized organization and application names; sync writes it before the watchdog starts.
  void WriteQtSettings() {
    const QString organization = GetCustomizedCompanyName(3, 1);
    const QString application = GetCustomizedDesignerName(3, 1);
    const QString path =
        QString::fromStdString(root_ + "/config/") + organization + "/" + application + ".conf";
    QSettings settings(path, QSettings::IniFormat);
    settings.setValue("InternalCommunication/PortForListeningByWatchdog", controlPort_);
    settings.setValue("InternalCommunication/PortForWatchdogServer", enginePort_);
    settings.sync();
  }

  // Each monitoring key goes under ProcessMonitoring and the engine's extra arguments under
  // StartupPreferences, in a prefs file under the data folder written with GUnicodeEncoding; Flush
  // writes it out.
  void WriteSettings(const std::map<std::string, std::string>& monitoring,
                     const std::string& arguments) {
    const std::string path = root_ + "/data/Corvane/FullNorvik Watchdog/CustomSettings.prefs";
    GPrefFileModule settings(GPathName(GString(path.c_str(), GUTF8Encoding::Get())),
                             GUnicodeEncoding::Get());
    for (const auto& [key, value] : monitoring)
      settings.SetValue(GBuffer("ProcessMonitoring"), GBuffer(key.c_str()), GString(value.c_str()));
    settings.SetValue(GBuffer("StartupPreferences"), GBuffer("Server ExtraArguments"),
                      GString(arguments.c_str(), GUTF8Encoding::Get()));
    settings.Flush();
  }

  std::string root_;
  std::string watchdog_;
  std::unique_ptr<EventLog> events_;
  int controlPort_ = 0;
  int enginePort_ = 0;
  pid_t pid_ = -1;
  bool keep_;
};

// "<name>: <value> <unit>  goal <goal>  ratio <value/goal>  met|MISSED".
void PrintFigure(const char* name,
                 double value,
                 const char* unit,
                 const char* relation,
                 double goal,
                 bool met) {
  // The ratio is value over goal, or 0 when the goal is 0. For example, a p50 of 240 ms against
  // 300 prints ratio 0.80 and met, and 0 failures against a goal of 0 prints ratio 0.00 and met.
  std::printf("%-34s %10.2f %-4s goal %s %.2f %-4s ratio %.2f  %s\n", name, value, unit, relation,
              goal, unit, goal != 0 ? value / goal : 0.0, met ? "met" : "MISSED");
}

void PrintAtMost(const char* name, double value, const char* unit, double goal) {
  PrintFigure(name, value, unit, "<=", goal, value <= goal);
}

// ---- Crash to restart --------------------------------------------------

void CrashToRestart(const Options& options) {
  std::printf("\n== crash to restart (%d kills -9 at random moments)\n", options.kills);
  // The settings raise the restart limit far above the number of kills.
  Install install({{"MaxNumberOfRestarts", "100000"}, {"ResetRestartCountPeriod", "60"}}, "",
                  options.keep);
  install.Start();
  EventLog& events = install.Events();
  // Kills begin only after the first "listen" line.
  if (!events.WaitForCount("listen ", 1, 10000)) {
    std::printf("the engine did not start\n%s", install.Output().c_str());
    return;
  }
  std::mt19937 random(std::random_device{}());
  // Not a multiple of the check period, so the kills fall all over it.
  std::uniform_real_distribution<double> pause(50, 750);
  std::vector<double> delays;
  for (int i = 0; i < options.kills; ++i) {
    SleepMs(pause(random));
    // The engine to kill comes from the latest start line, and killedMs is taken just before the
    // signal.
    const pid_t engine = install.LastEngine();
    const double killedMs = NowMs();
    kill(engine, SIGKILL);
    // After kill i, counting from 0, the file must hold i + 2 start and listen lines: the first
    // engine plus one per kill. After the third kill (i = 2) the bench waits for 4 of each, up to
    // 10 s for each wait.
    if (!events.WaitForCount("start ", static_cast<size_t>(i) + 2, 10000) ||
        !events.WaitForCount("listen ", static_cast<size_t>(i) + 2, 10000)) {
      std::printf("no restart after kill %d\n%s", i + 1, install.Output().c_str());
      break;
    }
    pid_t ignored = 0;
    double startedMs = 0;
    // The delay uses the engine's own start stamp, not the time the bench saw the line, so the
    // bench's polling does not add to it.
    ParseStart(events.Starting("start ").back().text, &ignored, &startedMs);
    // The engine stamps whole milliseconds: at most 1 ms early.
    delays.push_back(std::max(0.0, startedMs - killedMs));
  }
  if (delays.empty())
    return;
  std::printf("restarts measured: %zu  min %.1f ms  max %.1f ms\n", delays.size(),
              *std::min_element(delays.begin(), delays.end()),
              *std::max_element(delays.begin(), delays.end()));
  PrintAtMost("crash to restart p50", Percentile(delays, 50), "ms", 300);
  PrintAtMost("crash to restart p90", Percentile(delays, 90), "ms", 520);
}

// ---- Hang to SIGTERM ---------------------------------------------------

void HangToSigterm(const Options& options) {
  constexpr int kPingInterval = 1;
  constexpr int kSoapTimeout = 1;
  std::printf("\n== hang to SIGTERM (PingInterval %d, SoapTimeout %d, %d hangs)\n", kPingInterval,
              kSoapTimeout, options.hangRounds);
  Install install({{"PingInterval", std::to_string(kPingInterval)},
                   {"SoapTimeout", std::to_string(kSoapTimeout)},
                   {"MaxNumberOfRestarts", "100000"}},
                  "--stop-after 2", options.keep);
  install.Start();
  EventLog& events = install.Events();
  std::vector<double> sinceAnswer;
  std::vector<double> sinceSilent;
  for (int round = 1; round <= options.hangRounds; ++round) {
    // Rounds count SIGTERM lines in the file: round 3 waits up to 20 s for the third "signal 15"
    // line.
    if (!events.WaitForCount("signal 15", static_cast<size_t>(round), 20000)) {
      std::printf("no SIGTERM in round %d\n%s", round, install.Output().c_str());
      break;
    }
    // The last answered ping and the first silent one before this signal.
    double signalMs = 0, answerMs = 0, silentMs = 0;
    int signals = 0;
    // Each pass scans the whole file from the top. An answered ping clears the first-silent mark,
    // so silentMs ends as the first silent ping after the last answered one, or 0. All three times
    // are bench-seen stamps.
    for (const EventLog::Line& line : events.Lines()) {
      if (line.text == "ping") {
        answerMs = line.seenMs;
        silentMs = 0;
      } else if (line.text == "ping silent" && silentMs == 0) {
        silentMs = line.seenMs;
      } else if (line.text.rfind("signal 15", 0) == 0 && ++signals == round) {
        signalMs = line.seenMs;
        break;
      }
    }
    sinceAnswer.push_back(signalMs - answerMs);
    // A round with no silent ping adds nothing to sinceSilent, whose median prints as 0 when it is
    // empty.
    if (silentMs != 0)
      sinceSilent.push_back(signalMs - silentMs);
  }
  if (sinceAnswer.empty())
    return;
  std::printf(
      "last answered ping to SIGTERM: median %.0f ms; unanswered ping to SIGTERM: "
      "median %.0f ms\n",
      Percentile(sinceAnswer, 50), Percentile(sinceSilent, 50));
  // The worst round is checked in seconds against PingInterval + SoapTimeout + 0.6, here 1 + 1 +
  // 0.6 = 2.6 s.
  PrintAtMost("hang to SIGTERM (worst)",
              *std::max_element(sinceAnswer.begin(), sinceAnswer.end()) / 1000.0, "s",
              kPingInterval + kSoapTimeout + 0.6);
}

// ---- Idle cost ---------------------------------------------------------

// CPU time of every thread of pid so far, in ms.
double CpuMs(pid_t pid) {
  // Sums the first field of each thread's schedstat, time on the CPU in nanoseconds, over
  // /proc/<pid>/task. Threads that have already exited are no longer listed, and a process that is
  // gone gives 0.
  double total = 0;
  const std::string folder = "/proc/" + std::to_string(pid) + "/task";
  DIR* tasks = opendir(folder.c_str());
  if (tasks == nullptr)
    return 0;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.')
      continue;
    std::istringstream fields(ReadText(folder + "/" + entry->d_name + "/schedstat"));
    double ns = 0;
    if (fields >> ns)
      total += ns / 1e6;
  }
  closedir(tasks);
  return total;
}

// A field of /proc/<pid>/smaps_rollup ("Pss:", "Private_Dirty:"), in MB.
double RollupMb(pid_t pid, const std::string& key) {
  // The file gives kB, and dividing by 1024 gives MB: "Private_Dirty:     2048 kB" gives 2.0. stod
  // skips the leading spaces and stops at " kB".
  std::istringstream rollup(ReadText("/proc/" + std::to_string(pid) + "/smaps_rollup"));
  std::string line;
  while (std::getline(rollup, line)) {
    if (line.rfind(key, 0) == 0)
      return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0;
}

double PssMb(pid_t pid) {
  return RollupMb(pid, "Pss:");
}

// A size field of /proc/<pid>/status ("VmHWM:", "VmRSS:"), in MB.
double StatusMb(pid_t pid, const std::string& key) {
  // The same kB-to-MB reading as RollupMb, over /proc/<pid>/status; a missing key gives 0.
  std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key, 0) == 0)
      return std::stod(line.substr(key.size())) / 1024.0;
  }
  return 0;
}

double PeakRssMb(pid_t pid) {
  return StatusMb(pid, "VmHWM:");
}

// The child is forked without exec and sleeps 2 ms forever; only IdleCost's SIGKILL ends it.
pid_t StartBareLoop() {
  const pid_t pid = fork();
  if (pid == 0) {
    for (;;) {
      timespec span{0, 2000000};
      nanosleep(&span, nullptr);
    }
  }
  return pid;
}

// Both installs and the bare loop run over the same interval, so load on the machine affects all
// three alike. CPU is the difference of CpuMs readings taken after 2 s of settling and again after
// idleSeconds. For example, 180 ms for a watchdog against 150 ms for the bare loop gives 1.2, met
// at 1.25 or less.
void IdleCost(const Options& options) {
  std::printf("\n== idle cost over %d s, healthy engine, against a bare loop sleeping 2 ms\n",
              options.idleSeconds);
  // Measured side by side: the shipped monitoring settings and a ping every
  // second.
  Install shipped({}, "", options.keep);
  Install pinging({{"PingInterval", "1"}, {"SoapTimeout", "1"}}, "", options.keep);
  shipped.Start();
  pinging.Start();
  if (!shipped.Events().WaitForCount("listen ", 1, 10000) ||
      !pinging.Events().WaitForCount("listen ", 1, 10000)) {
    std::printf("the engine did not start\n");
    return;
  }
  const pid_t bare = StartBareLoop();
  SleepMs(2000);  // past start-up
  // The pids are the watchdogs', not their engines'.
  const double bare0 = CpuMs(bare), shipped0 = CpuMs(shipped.Pid()),
               pinging0 = CpuMs(pinging.Pid());
  SleepMs(options.idleSeconds * 1000.0);
  const double bareCpu = CpuMs(bare) - bare0;
  const double shippedCpu = CpuMs(shipped.Pid()) - shipped0;
  const double pingingCpu = CpuMs(pinging.Pid()) - pinging0;
  const double bareRss = PeakRssMb(bare);
  kill(bare, SIGKILL);
  PollFor([&] { return HasEnded(bare); }, 5000);
  pinging.Events().Refresh();
  // The prefix "ping" also matches "ping silent" lines, so this counts every ping the engine
  // logged.
  const size_t pings = pinging.Events().Starting("ping").size();

  std::printf(
      "CPU ms: bare loop %.1f, watchdog (shipped settings) %.1f, watchdog (PingInterval 1) "
      "%.1f over %zu pings; bare loop peak RSS %.1f MB\n",
      bareCpu, shippedCpu, pingingCpu, pings, bareRss);
  PrintAtMost("idle CPU vs bare loop (shipped)", shippedCpu / bareCpu, "x", 1.25);
  PrintAtMost("idle CPU vs bare loop (ping 1 s)", pingingCpu / bareCpu, "x", 1.25);
  std::printf("PSS now (shared library pages shared out): shipped %.1f MB, ping 1 s %.1f MB\n",
              PssMb(shipped.Pid()), PssMb(pinging.Pid()));
  PrintAtMost("own memory, Private_Dirty (shipped)", RollupMb(shipped.Pid(), "Private_Dirty:"),
              "MB", 4);
  PrintAtMost("own memory, Private_Dirty (ping 1 s)", RollupMb(pinging.Pid(), "Private_Dirty:"),
              "MB", 4);
  PrintAtMost("peak RSS (shipped)", PeakRssMb(shipped.Pid()), "MB", 10);
  PrintAtMost("peak RSS (ping 1 s)", PeakRssMb(pinging.Pid()), "MB", 10);
}

// ---- Control port ------------------------------------------------------

const std::string& PingRequest() {
  // Built once. Content-Length is computed from the envelope, so it stays correct if the XML
  // changes.
  static const std::string request = [] {
    const std::string envelope =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\""
        " xmlns:GNV=\"http://www.corvane.com/GNV\"><SOAP-ENV:Body><GNV:Ping/></SOAP-ENV:Body>"
        "</SOAP-ENV:Envelope>\n";
    return "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/xml; charset=utf-8\r\n"
           "Content-Length: " +
           std::to_string(envelope.size()) + "\r\nSOAPAction: \"\"\r\n\r\n" + envelope;
  }();
  return request;
}

// One Ping on a new connection; true when the answer is a PingResponse.
bool Ping(int port) {
  // Opens a new loopback connection for each Ping.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0)
    return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  bool ok = false;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string& request = PingRequest();
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
        static_cast<ssize_t>(request.size())) {
      std::string answer;
      char chunk[4096];
      pollfd entry{fd, POLLIN, 0};
      // Reads until the server closes, recv fails, or 5 s pass with nothing to read; success is
      // only the text "PingResponse" appearing anywhere in the answer.
      while (poll(&entry, 1, 5000) > 0) {
        const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
          break;
        answer.append(chunk, static_cast<size_t>(n));
      }
      ok = answer.find("PingResponse") != std::string::npos;
    }
  }
  close(fd);
  return ok;
}

// A reference for the latency: a bare loopback server that answers each
// connection on one thread with fixed bytes, with no SOAP and no thread per
// connection.
class ReferenceServer {
 public:
  // Port 0 lets the kernel choose the port; any setup failure ends the bench with status 2.
  ReferenceServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 128) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      perror("reference server");
      std::exit(2);
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ReferenceServer() {
    // Shutting down the listening socket makes the blocked accept4 return, so Run sees stop_ and
    // the join can finish.
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    thread_.join();
    close(listener_);
  }
  ReferenceServer(const ReferenceServer&) = delete;
  ReferenceServer& operator=(const ReferenceServer&) = delete;

  int Port() const { return port_; }

 private:
  // Reads until the closing "Envelope>\n" arrives, then sends fixed bytes and closes. The
  // Content-Length of 20 is the length of "<GNV:PingResponse/>\n".
  void Run() {
    static const std::string kAnswer =
        "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 20\r\n\r\n"
        "<GNV:PingResponse/>\n";
    while (!stop_) {
      const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      // A failed accept, including the one after shutdown, goes back to the stop_ check.
      if (fd < 0)
        continue;
      std::string request;
      char chunk[4096];
      ssize_t n;
      while (request.find("Envelope>\n") == std::string::npos &&
             (n = recv(fd, chunk, sizeof chunk, 0)) > 0)
        request.append(chunk, static_cast<size_t>(n));
      send(fd, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
      close(fd);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Latencies in us of count pings on new connections, after a warm-up.
std::vector<double> PingLatencies(int port, int count, int* failed) {
  // 200 pings first, untimed and with results ignored. Failed pings are still timed and also
  // counted through failed.
  for (int i = 0; i < 200; ++i)
    Ping(port);
  std::vector<double> latencies;
  for (int i = 0; i < count; ++i) {
    const double before = NowMs();
    *failed += Ping(port) ? 0 : 1;
    // Milliseconds times 1000 gives microseconds.
    latencies.push_back((NowMs() - before) * 1000);
  }
  return latencies;
}

// Measures single-client latency, then the same measure against the reference server, then 3 s of
// 8 clients pinging in a loop, and last a fixed load of 16 × 1,000 pings.
void ControlPort(const Options& options) {
  constexpr int kSamples = 3000;
  constexpr int kClients = 8;
  constexpr double kThroughputMs = 3000;
  std::printf("\n== control port (Ping, one connection per request)\n");
  Install install({}, "", options.keep);
  install.Start();
  const int port = install.ControlPort();
  // The first Ping that succeeds within 10 s shows the control port is up.
  if (!PollFor([&] { return Ping(port); }, 10000)) {
    std::printf("the control port does not answer\n%s", install.Output().c_str());
    return;
  }
  int failed = 0;
  const std::vector<double> latencies = PingLatencies(port, kSamples, &failed);
  std::printf("one client: %d pings, %d failed, max %.0f us\n", kSamples, failed,
              *std::max_element(latencies.begin(), latencies.end()));
  {
    // The reference server lives only in this block, so its thread is stopped before the
    // throughput and load phases.
    ReferenceServer reference;
    int referenceFailed = 0;
    const std::vector<double> bare = PingLatencies(reference.Port(), kSamples, &referenceFailed);
    std::printf("reference (bare one-thread loopback server): p50 %.0f us, p99 %.0f us\n",
                Percentile(bare, 50), Percentile(bare, 99));
  }
  PrintAtMost("ping latency p50", Percentile(latencies, 50), "us", 200);
  PrintAtMost("ping latency p99", Percentile(latencies, 99), "us", 2000);

  std::atomic<long> answered{0}, failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> clients;
  const double start = NowMs();
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&] {
      while (!stop.load(std::memory_order_relaxed)) {
        if (Ping(port))
          answered.fetch_add(1, std::memory_order_relaxed);
        else
          failures.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  SleepMs(kThroughputMs);
  stop = true;
  for (std::thread& client : clients)
    client.join();
  // The elapsed time runs until after the joins, so it includes each client's last ping: 18,000
  // answers in 3.05 s give about 5,902 per second, met at 5,000 or more with no failures.
  const double seconds = (NowMs() - start) / 1000;
  const double rate = static_cast<double>(answered.load()) / seconds;
  std::printf("%d clients: %ld answered, %ld failed in %.2f s\n", kClients, answered.load(),
              failures.load(), seconds);
  PrintFigure("ping throughput (8 clients)", rate, "/s", ">=", 5000,
              rate >= 5000 && failures.load() == 0);
  PrintFigure("ping failures (8 clients)", static_cast<double>(failures.load()), "", "<=", 0,
              failures.load() == 0);

  // The load test's 16 clients of 1,000 pings each, with the resident set
  // before and after (reported here, not asserted in the tests).
  constexpr int kLoadClients = 16;
  constexpr int kLoadPings = 1000;
  // VmRSS is read for the watchdog process only, before and after the load.
  const double rssBefore = StatusMb(install.Pid(), "VmRSS:");
  std::atomic<long> loadFailures{0};
  std::vector<std::thread> loaders;
  for (int i = 0; i < kLoadClients; ++i) {
    loaders.emplace_back([&] {
      for (int n = 0; n < kLoadPings; ++n) {
        if (!Ping(port))
          loadFailures.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  for (std::thread& loader : loaders)
    loader.join();
  const double rssAfter = StatusMb(install.Pid(), "VmRSS:");
  std::printf("%d clients x %d pings: %ld failed; RSS before %.1f MB, after %.1f MB\n",
              kLoadClients, kLoadPings, loadFailures.load(), rssBefore, rssAfter);
  PrintFigure("RSS growth (16 x 1,000 pings)", rssAfter - rssBefore, "MB", "<", 1,
              rssAfter - rssBefore < 1);
}

// An empty list selects every section.
bool Wanted(const Options& options, const char* name) {
  return options.only.empty() ||
         std::find(options.only.begin(), options.only.end(), name) != options.only.end();
}

// An unknown flag, or a value flag given last without its value, makes parsing fail and main print
// the usage. Numbers go through atoi and are raised to at least 1, so "--kills 0" or "--kills abc"
// becomes 1.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--only" && hasValue) {
      std::istringstream names(argv[++i]);
      // "--only crash,idle" gives the list {crash, idle}; a name that matches no section runs
      // nothing.
      for (std::string name; std::getline(names, name, ',');)
        options->only.push_back(name);
    } else if (arg == "--kills" && hasValue) {
      options->kills = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--hang-rounds" && hasValue) {
      options->hangRounds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--idle-seconds" && hasValue) {
      options->idleSeconds = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--keep") {
      options->keep = true;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--only crash,hang,idle,control] [--kills N] [--hang-rounds N] "
                 "[--idle-seconds N] [--keep]\n",
                 argv[0]);
    return 2;
  }
  // Line buffering prints each figure as soon as it is ready, even when the output is piped.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  StartFrameworkForBenchmarks();
  // This must come before any Install starts, so that engines the watchdog starts detached are
  // reparented to the bench and can be reaped.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  // A send to a closed socket then fails with EPIPE instead of ending the bench; Ping also passes
  // MSG_NOSIGNAL.
  signal(SIGPIPE, SIG_IGN);

  // The usable cores come from the affinity mask and are printed with the load average, so a run's
  // figures can be judged against the state of the machine.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::printf("cores: %ld online, %d usable by this run; load average %s\n",
              sysconf(_SC_NPROCESSORS_ONLN), CPU_COUNT(&allowed), LoadAverage().c_str());

  // Sections run in this fixed order, whatever order --only lists them in.
  if (Wanted(options, "crash"))
    CrashToRestart(options);
  if (Wanted(options, "hang"))
    HangToSigterm(options);
  if (Wanted(options, "idle"))
    IdleCost(options);
  if (Wanted(options, "control"))
    ControlPort(options);
  std::printf("\nload average at the end %s\n", LoadAverage().c_str());
  return 0;
}
