/*
 * Tests the process and session queries against the live system and against a made-up process file
 * system. Real cases start copies of the sleep program under chosen names and wait for them to
 * run, stop or end before asking. Made-up cases write per-process folders under a temporary root
 * and point the class at it; TearDown resets that root, and SetUp reloads the functions one test
 * clears. The last tests check memory sizes, the replaceable GProcessInfo instance and the single
 * session that GSessionInfo reports.
 */
#include "GProcessInfo.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GArray.h"
#include "GEncoding.h"
#include "TestChildProcess.h"
#include "TestEnvironment.h"

// GCC 12 takes std::string concatenation here for an overlapping memcpy in
// optimised builds: its known -Wrestrict false positive (GCC bug 105329).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace fs = std::filesystem;

namespace {

class GProcessInfoTest : public ::testing::Test {
 protected:
  // Reloads the functions each time because a test clears them; TearDown drops a made-up root so
  // the next test reads the real table.
  void SetUp() override { PMacXProcessInfo::InitFunctions(); }
  void TearDown() override { PMacXProcessInfo::SetProcRootForTesting(""); }

  // Returns the matching process IDs in the order the class reports them; ownUserOnly limits them
  // to this user's processes.
  std::vector<int> IdsByName(const std::string& name, bool ownUserOnly = false) {
    GArray<int> pids;
    info_.GetProcessIDsByName(GString(name.c_str()), pids, ownUserOnly);
    std::vector<int> result;
    for (int i = 0; i < pids.GetCount(); ++i)
      result.push_back(pids[i]);
    return result;
  }

  // Turns each process name into ASCII text for comparing.
  std::vector<std::string> Names(bool ownUserOnly = false) {
    GArray<GString> names;
    info_.GetProcessNames(names, ownUserOnly);
    std::vector<std::string> result;
    for (int i = 0; i < names.GetCount(); ++i) {
      result.push_back(names[i].ToBuffer(GASCIIEncoding::Get()).CString());
    }
    return result;
  }

  PMacXProcessInfo info_;
};

// A copy of the sleep program under `name` in a fresh folder.
std::string CopyOfSleep(const std::string& name) {
  // A fresh folder per copy keeps parallel tests apart; the copy's file name becomes the process's
  // command name, and owner_all makes the copy executable.
  std::string path = test::MakeTempDir("prog") + "/" + name;
  fs::copy_file("/bin/sleep", path);
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

void WriteFile(const std::string& path, const std::string& contents) {
  // Creates the missing parent folders, so a process folder appears on its first write.
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

// One process folder of a made-up process file system.
void AddFakeProcess(const std::string& root,
                    int pid,
                    const std::string& command,
                    char state,
                    uid_t user,
                    const std::string& cmdline = "") {
  // Writes stat with the command in parentheses and a status file holding Name, State, Tgid and
  // four Uid fields; cmdline, if given, holds arguments separated by zero bytes.
  std::string folder = root + "/" + std::to_string(pid);
  WriteFile(folder + "/stat",
            std::to_string(pid) + " (" + command + ") " + state + " 1 1 1 0 -1\n");
  WriteFile(folder + "/status", "Name:\t" + command + "\nState:\t" + state + " (x)\nTgid:\t" +
                                    std::to_string(pid) + "\nUid:\t" + std::to_string(user) + "\t" +
                                    std::to_string(user) + "\t" + std::to_string(user) + "\t" +
                                    std::to_string(user) + "\n");
  if (!cmdline.empty())
    WriteFile(folder + "/cmdline", cmdline);
}

// IDs 0 and below never count as running. A stopped process still counts, but one that has ended
// without being reaped does not.
TEST_F(GProcessInfoTest, AnswersRunningForLivingProcessesOnly) {
  EXPECT_TRUE(info_.IsProcessRunning(getpid()));
  for (int pid : {0, -1, INT_MIN}) {
    SCOPED_TRACE(pid);
    EXPECT_FALSE(info_.IsProcessRunning(pid));
  }

  test::ChildProcess stopped = test::ChildProcess::Sleeper();
  ASSERT_EQ(kill(stopped.Pid(), SIGSTOP), 0);
  ASSERT_TRUE(stopped.WaitUntilState('T'));
  EXPECT_TRUE(info_.IsProcessRunning(stopped.Pid()));

  test::ChildProcess zombie = test::ChildProcess::Fork([] { return 0; });
  ASSERT_TRUE(zombie.WaitUntilEnded());
  EXPECT_FALSE(info_.IsProcessRunning(zombie.Pid()));

  EXPECT_FALSE(info_.IsProcessRunning(test::UnusedPid()));
}

// The thread is kept alive by the second promise until the check is done, so the ID belongs to a
// living thread of this process, yet it must not count as a process.
TEST_F(GProcessInfoTest, TreatsAThreadIdAsNoProcess) {
  std::promise<pid_t> tid;
  std::promise<void> done;
  std::thread thread([&] {
    tid.set_value(gettid());
    done.get_future().wait();
  });
  pid_t threadId = tid.get_future().get();
  EXPECT_FALSE(info_.IsProcessRunning(threadId));
  done.set_value();
  thread.join();
}

// Without the functions the table cannot be read, so the buffer stays empty, no process is seen
// and no names are listed; the current process ID is still answered.
TEST_F(GProcessInfoTest, CannotReadTheTableOutsideFrameworkStartAndStop) {
  PMacXProcessInfo::ClearFunctions();
  GBuffer table;
  EXPECT_FALSE(PMacXProcessInfo::ReadProcessTable(table, false));
  EXPECT_EQ(table.GetLength(), 0);
  EXPECT_FALSE(info_.IsProcessRunning(getpid()));
  EXPECT_TRUE(Names().empty());
  EXPECT_EQ(info_.GetCurrentProcessID(), getpid());

  PMacXProcessInfo::InitFunctions();
  EXPECT_TRUE(PMacXProcessInfo::ReadProcessTable(table, false));
  EXPECT_GT(table.GetLength(), 0);
  EXPECT_TRUE(info_.IsProcessRunning(getpid()));
}

TEST_F(GProcessInfoTest, FindsProcessesByAnEighteenCharacterName) {
  // Unique per test process: tests run in parallel.
  char name[32];
  // "pt", eight padded digits and "-sleeper" make 18 characters, more than the kernel keeps of a
  // command name.
  snprintf(name, sizeof name, "pt%08d-sleeper", static_cast<int>(getpid()));
  std::string full = name;
  ASSERT_EQ(full.size(), 18u);
  std::string program = CopyOfSleep(full);
  test::ChildProcess first = test::ChildProcess::Exec(program, {"1000"});
  test::ChildProcess second = test::ChildProcess::Exec(program, {"1000"});
  // The kernel shows only the first 15 characters, so the wait compares against those.
  ASSERT_TRUE(first.WaitUntilCommand(full.substr(0, 15)));
  ASSERT_TRUE(second.WaitUntilCommand(full.substr(0, 15)));
  std::vector<int> both = {first.Pid(), second.Pid()};
  std::sort(both.begin(), both.end());

  struct Case {
    std::string name;
    bool found;
  };
  // A name matches when its first 16 characters equal the program's. A 15-character name alone
  // matches nothing, even though it is exactly what the kernel shows.
  const Case cases[] = {
      {full, true},
      {full.substr(0, 17), true},
      {full.substr(0, 16), true},         // the compared length
      {full.substr(0, 16) + "XY", true},  // differs only beyond it
      {full.substr(0, 15), false},        // the kernel's cut name alone
      {full.substr(0, 14), false},
      {"X" + full.substr(1), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> found = IdsByName(c.name);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end()));  // table order
    if (c.found) {
      EXPECT_EQ(found, both);
    } else {
      EXPECT_TRUE(found.empty());
    }
  }
}

// A short name must match exactly: neither a prefix nor a longer name finds the process.
TEST_F(GProcessInfoTest, MatchesAShortNameExactly) {
  std::string name = "sx" + std::to_string(getpid()) + "y";
  test::ChildProcess child = test::ChildProcess::Exec(CopyOfSleep(name), {"1000"});
  ASSERT_TRUE(child.WaitUntilCommand(name));

  EXPECT_EQ(IdsByName(name), std::vector<int>{child.Pid()});
  EXPECT_TRUE(IdsByName(name.substr(0, name.size() - 1)).empty());
  EXPECT_TRUE(IdsByName(name + "z").empty());
  std::vector<std::string> names = Names();
  EXPECT_NE(std::find(names.begin(), names.end(), name), names.end());

  // Once it has ended it is neither found nor named, though not yet reaped.
  kill(child.Pid(), SIGKILL);
  ASSERT_TRUE(child.WaitUntilEnded());
  EXPECT_TRUE(IdsByName(name).empty());
  names = Names();
  EXPECT_EQ(std::find(names.begin(), names.end(), name), names.end());
}

TEST_F(GProcessInfoTest, ReadsAMadeUpProcessTable) {
  std::string root = test::MakeTempDir("proc");
  uid_t self = getuid();
  AddFakeProcess(root, 101, "init", 'S', self);
  AddFakeProcess(root, 102, "other-user", 'R', self + 1);
  AddFakeProcess(root, 103, "gone", 'Z', self);
  // A long name whose executable link is unreadable: the first argument
  // gives the program's file name.
  AddFakeProcess(root, 104, "abcdefghijklmno", 'S', self,
                 std::string("/opt/x/abcdefghijklmnopqr\0--flag\0", 33));
  // A kernel thread with a 15-byte name has neither link nor arguments.
  AddFakeProcess(root, 105, "kworker/0:1-eve", 'I', self + 2);
  // A name holding blanks and a parenthesis.
  AddFakeProcess(root, 106, "a (b) c", 'S', self);
  // Neither "self" nor "107x" is a numeric process ID, so both folders are skipped.
  fs::create_directories(root + "/self");
  fs::create_directories(root + "/107x");
  PMacXProcessInfo::SetProcRootForTesting(root);

  // The zombie "gone" is left out and the others keep table order; with the own-user filter, the
  // processes of other users drop out as well.
  EXPECT_EQ(Names(), (std::vector<std::string>{"init", "other-user", "abcdefghijklmno",
                                               "kworker/0:1-eve", "a (b) c"}));
  EXPECT_EQ(Names(true), (std::vector<std::string>{"init", "abcdefghijklmno", "a (b) c"}));

  // The long process is found through its first argument's file name, by its first 16 characters,
  // so its 15-character command name alone does not find it. The kernel thread has no argument and
  // matches only its exact 15-character name.
  EXPECT_EQ(IdsByName("abcdefghijklmnopqr"), std::vector<int>{104});
  EXPECT_EQ(IdsByName("abcdefghijklmnopXX"), std::vector<int>{104});
  EXPECT_TRUE(IdsByName("abcdefghijklmno").empty());
  EXPECT_EQ(IdsByName("kworker/0:1-eve"), std::vector<int>{105});
  EXPECT_TRUE(IdsByName("kworker/0:1-events").empty());
  EXPECT_EQ(IdsByName("a (b) c"), std::vector<int>{106});
  EXPECT_TRUE(IdsByName("gone").empty());
  EXPECT_EQ(IdsByName("other-user"), std::vector<int>{102});
  EXPECT_TRUE(IdsByName("other-user", true).empty());

  // IsProcessRunning reads the made-up table too: the sleeping process counts and the zombie does
  // not.
  EXPECT_TRUE(info_.IsProcessRunning(101));
  EXPECT_FALSE(info_.IsProcessRunning(103));
}

TEST_F(GProcessInfoTest, AsksWithANullSignalWhenTheEntryIsHidden) {
  // An empty process file system hides every process, as hidepid does.
  PMacXProcessInfo::SetProcRootForTesting(test::MakeTempDir("hidden"));

  // With no entry to read, a null signal answers. Both success and a permission error mean the
  // process exists.
  EXPECT_TRUE(info_.IsProcessRunning(getpid()));
  EXPECT_TRUE(info_.IsProcessRunning(1));  // another user's process answers EPERM, ours 0
  EXPECT_FALSE(info_.IsProcessRunning(test::UnusedPid()));
}

TEST_F(GProcessInfoTest, AnswersTheCurrentProcessAndMemorySizes) {
  EXPECT_EQ(info_.GetCurrentProcessID(), getpid());
  EXPECT_GT(info_.GetPhysicalMemory(), 0u);
  // Both memory limits report the same fixed value.
  EXPECT_EQ(info_.GetMemoryLimit(), 2147483647);
  EXPECT_EQ(info_.GetUsableMemoryLimit(), 2147483647);
}

TEST_F(GProcessInfoTest, SetInstanceDeletesTheInstanceBefore) {
  // Static because the local type's destructor cannot capture a local variable.
  static int destroyed = 0;
  struct Counted : PMacXProcessInfo {
    ~Counted() override { ++destroyed; }
  };
  GProcessInfo::SetInstance(new Counted);
  GProcessInfo* first = GProcessInfo::Get();
  ASSERT_NE(first, nullptr);
  // Replacing the instance deletes the one before, and passing null deletes the current one and
  // leaves Get returning null.
  GProcessInfo::SetInstance(new Counted);
  EXPECT_EQ(destroyed, 1);
  EXPECT_NE(GProcessInfo::Get(), nullptr);
  GProcessInfo::SetInstance(nullptr);
  EXPECT_EQ(destroyed, 2);
  EXPECT_EQ(GProcessInfo::Get(), nullptr);
}

TEST(GSessionInfoTest, KnowsOneSessionWithoutAName) {
  GSessionInfo* session = GSessionInfo::Get();
  ASSERT_NE(session, nullptr);
  // Get returns the same object each time, with session ID -1 and an empty name.
  EXPECT_EQ(GSessionInfo::Get(), session);
  EXPECT_EQ(session->GetSessionID(), -1);
  EXPECT_EQ(session->GetSessionName().GetLength(), 0);

  GArray<int> ids;
  int three[] = {7, 8, 9};
  ids.Append(three, 3);
  // The three earlier entries are replaced, not kept: afterwards the array holds the single ID -1.
  session->GetSessionIDs(ids);
  ASSERT_EQ(ids.GetCount(), 1);
  EXPECT_EQ(ids[0], -1);
}

}  // namespace
