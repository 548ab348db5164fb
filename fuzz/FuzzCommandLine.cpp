// Fuzz entry: the watchdog's command line, one argument per NUL-separated
// piece of the input, parsed as main parses it (unescaping on). The wait of
// "-dw" and the set-up after the arguments are replaced, standard output is
// discarded, and the diagnostic stream is made silent again afterwards, so
// nothing waits, prints or reaches the disk.
#include <iostream>
#include <streambuf>
#include <string>
#include <vector>

#include "FuzzEntries.h"
#include "GCommandArgs.h"
#include "GNVCommandLine.h"
#include "GNVDump.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize count) override { return count; }
};

void NoWait(int) {}
void NoStartUp() {}

}  // namespace

int FuzzCommandLine(const uint8_t* data, size_t size) {
  if (size > 4096)
    return 0;
  std::vector<std::string> words{"/opt/FullNorvik/Watchdog"};
  words.emplace_back();
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0)
      words.emplace_back();
    else
      words.back().push_back(static_cast<char>(data[i]));
  }
  std::vector<char*> argv;
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);

  static NullBuffer discard;
  std::streambuf* const savedOutput = std::cout.rdbuf(&discard);
  SetDebugWaitForTesting(NoWait);
  SetStartUpForTesting(NoStartUp);
  {
    GCommandArgs args(static_cast<int>(words.size()), argv.data(), true);
    ParseCommandLine(args);
  }
  SetStartUpForTesting(nullptr);
  SetDebugWaitForTesting(nullptr);
  GNVDump::ResetForTesting();
  std::cout.rdbuf(savedOutput);
  return 0;
}
