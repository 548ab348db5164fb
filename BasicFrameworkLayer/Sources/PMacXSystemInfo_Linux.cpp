// PMacXSystemInfo on Linux: the host description from uname, sysconf, /proc
// and os-release, read inside the process (no command is run), the kernel's
// release as the system version, and no resource forks.
#include "PMacXSystemInfo.h"

#include <fcntl.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ConvertOSErr.h"
#include "PFileManager.h"

namespace {

// This status is returned for any selector other than 'sysv', and also when uname fails.
constexpr int kUnknownSelectorErr = -5551;
constexpr uint32_t kSystemVersionSelector = 0x73797376;  // 'sysv'
// kMaxInfoFileBytes is allocated up front for each file read, and the string is then trimmed to
// what was read.
constexpr size_t kMaxInfoFileBytes = 1 << 20;

// The start of a small text file of the system, empty when unreadable.
std::string ReadSystemFile(const char* path) {
  int fd = -1;
  if (PFileManager::Open(path, O_RDONLY | O_NOCTTY, 0, &fd) != kNoErr)
    return std::string();
  std::string text(kMaxInfoFileBytes, '\0');
  size_t done = 0;
  // Only one Read is made, and only done decides how much is kept; Read's status is not checked.
  // Bytes beyond the cap, or beyond what one read returns, are dropped.
  PFileManager::Read(fd, text.data(), text.size(), &done);
  PFileManager::Close(fd);
  // resize removes the unused zero fill.
  text.resize(done);
  return text;
}

// The value of the first line "key<sep>value" of text, trimmed of blanks,
// tabs and double quotes; empty when there is none.
std::string FindValue(const std::string& text, const std::string& key, char separator) {
  // For example, with the line "model name\t: Fast CPU", the key "model name" and ':', the name
  // loses its trailing tab and matches, and the value becomes "Fast CPU". Leading blanks of a name
  // are not trimmed.
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos)
      end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    const size_t colon = line.find(separator);
    if (colon == std::string::npos)
      continue;
    std::string name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
      name.pop_back();
    if (name != key)
      continue;
    std::string value = line.substr(colon + 1);
    const char* trim = " \t\"'";
    const size_t first = value.find_first_not_of(trim);
    // The first matching line ends the search even when its value is empty. Single quotes are
    // trimmed as well as double ones.
    if (first == std::string::npos)
      return std::string();
    return value.substr(first, value.find_last_not_of(trim) - first + 1);
  }
  return std::string();
}

void AddLine(std::string& text, const char* label, const std::string& value) {
  // Empty values add no line, so a fact that could not be found is simply left out.
  if (value.empty())
    return;
  text += label;
  text += ": ";
  text += value;
  text += '\n';
}

// The leading number of text at *at, advancing past it and one '.'.
int TakeNumber(const char* text, size_t* at) {
  int value = 0;
  // The scan stops at the release string's terminating NUL or at any other non-digit. For example,
  // "5.15.0-91" gives 5, then 15, then 0, and leaves *at on '-'. Digits past 999 are still skipped
  // but no longer added, so "12345" gives 1234.
  while (text[*at] >= '0' && text[*at] <= '9') {
    if (value < 1000)
      value = value * 10 + (text[*at] - '0');
    ++*at;
  }
  if (text[*at] == '.')
    ++*at;
  return value;
}

}  // namespace

// Because every Open fails, GetFileVersion reports "No version info present" for every existing
// file.
bool PNoResourceForkReader::Open(const GPathName&) {
  return false;
}

bool PNoResourceForkReader::GetVersionResource(int, GBuffer&) {
  return false;
}

void PNoResourceForkReader::Close() {}

GBuffer PMacXSystemInfo::DescribeHost() {
  std::string text;
  struct utsname names;
  if (uname(&names) == 0) {
    AddLine(text, "Kernel Version",
            std::string(names.sysname) + " " + names.release + " " + names.version);
    AddLine(text, "Machine", names.machine);
    AddLine(text, "Host name", names.nodename);
  }
  const long configured = sysconf(_SC_NPROCESSORS_CONF);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  // A line is added only when sysconf returns a positive count.
  if (configured > 0)
    AddLine(text, "Processors configured", std::to_string(configured));
  if (online > 0)
    AddLine(text, "Processors available", std::to_string(online));
  const std::string cpu = ReadSystemFile("/proc/cpuinfo");
  std::string model = FindValue(cpu, "model name", ':');
  // "Model" is the fallback key for cpuinfo formats that have no "model name" line.
  if (model.empty())
    model = FindValue(cpu, "Model", ':');
  AddLine(text, "Processor type", model);
  struct sysinfo memory;
  if (sysinfo(&memory) == 0) {
    // The values are widened before multiplying so the product cannot overflow a narrower type.
    // For example, 2097152 units of 4096 bytes give 8192 megabytes.
    const unsigned long long bytes =
        static_cast<unsigned long long>(memory.totalram) * memory.mem_unit;
    char value[64];
    std::snprintf(value, sizeof value, "%llu megabytes", bytes / (1024 * 1024));
    AddLine(text, "Primary memory available", value);
  }
  std::string release = ReadSystemFile("/etc/os-release");
  // The second path is tried when the first is missing, unreadable or empty.
  if (release.empty())
    release = ReadSystemFile("/usr/lib/os-release");
  AddLine(text, "Operating system", FindValue(release, "PRETTY_NAME", '='));
  // The text holds no NUL, so GetSystemReport's NUL scan keeps all of it.
  return GBuffer(text.data(), static_cast<int>(text.size()));
}

int PMacXSystemInfo::Gestalt(uint32_t selector, int32_t* response) {
  if (selector != kSystemVersionSelector)
    return kUnknownSelectorErr;
  struct utsname names;
  if (uname(&names) != 0)
    return kUnknownSelectorErr;
  size_t at = 0;
  const int major = TakeNumber(names.release, &at);
  const int minor = TakeNumber(names.release, &at);
  const int bugfix = TakeNumber(names.release, &at);
  const auto cap = [](int n, int limit) { return n < limit ? n : limit; };
  // Release "5.15.0" gives 0x0590: minor 15 is capped to 9. Release "10.4.2" gives 0x1042.
  const int twoDigits = cap(major, 99);
  *response =
      ((twoDigits / 10) << 12) | ((twoDigits % 10) << 8) | (cap(minor, 9) << 4) | cap(bugfix, 9);
  return kNoErr;
}
