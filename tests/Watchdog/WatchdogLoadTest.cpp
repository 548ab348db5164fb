// Load and fault tests of the watchdog executable: many and malformed
// connections to its control port, and a kill during its preference saves.
// Every count is fixed and every wait bounded; all traffic is loopback.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "GEncoding.h"
#include "GPathName.h"
#include "GPrefFileModule.h"
#include "GString.h"
#include "LoopbackSockets.h"
#include "SoapTestPeers.h"
#include "TestChildProcess.h"
#include "TestSanitizers.h"
#include "TestText.h"
#include "WatchdogInstall.h"

namespace {

using test::IdleConnection;
using test::WatchdogInstall;

std::string Request(const std::string& operation) {
  return test::HttpPost(test::Envelope("<GNV:" + operation + "/>"));
}

bool Answers(int port, const std::string& operation) {
  return test::SendRaw(port, Request(operation)).find(operation + "Response") != std::string::npos;
}

// Sends bytes on a new connection, then closes it without reading.
void SendAndClose(int port, const std::string& bytes) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const sockaddr_in address = test::LoopbackAddress(port);
  if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
      !bytes.empty()) {
    ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    (void)sent;
  }
  close(fd);
}

// Waits (bounded) until the engine has answered count more pings: the
// watchdog's process checks go on.
bool WaitForMorePings(const WatchdogInstall& install, size_t count) {
  return install.WaitForEngineEvents("ping", install.CountEngineEvents("ping") + count);
}

TEST(WatchdogLoadTest, SilentConnectionsLeavePingAnsweredAndQuitEndsWithinTheirTimeOut) {
  // Long enough that the 200 connections are still held when the ping is
  // answered; ThreadSanitizer makes each request thread start slowly.
  constexpr int kSoapTimeout = test::kThreadSanitizer ? 20 : 4;
  WatchdogInstall install({.soapTimeout = kSoapTimeout});
  install.Start();
  ASSERT_TRUE(install.WaitForEngineStarts(1)) << install.Output();
  ASSERT_TRUE(test::WaitFor([&] { return Answers(install.ControlPort(), "Ping"); }));

  std::vector<std::unique_ptr<IdleConnection>> idle;
  for (int i = 0; i < 200; ++i) {
    idle.push_back(std::make_unique<IdleConnection>(install.ControlPort()));
    ASSERT_TRUE(idle.back()->IsConnected()) << i;
  }
  EXPECT_TRUE(Answers(install.ControlPort(), "Ping"));
  // The answer came while the silent connections were still held, not after
  // their time-out freed the server.
  int closed = 0;
  for (const auto& connection : idle)
    closed += connection->IsClosedByPeer() ? 1 : 0;
  EXPECT_EQ(closed, 0);

  EXPECT_TRUE(Answers(install.ControlPort(), "Quit"));
  // A correctness bound: the held connections end at their time-out, then
  // the stop finishes; a connection that were never timed out keeps the
  // watchdog running for ever.
  EXPECT_EQ(install.WaitForWatchdog(kSoapTimeout + 20), 0) << install.Output();
}

TEST(WatchdogLoadTest, SixteenClientsOfAThousandPingsEachAreAllAnswered) {
  constexpr int kClients = 16;
  // Each request runs on a new thread with its own copy of the service
  // context; the sanitizer builds make that some 30 ms (ThreadSanitizer) or
  // 10 ms (AddressSanitizer) of work, so they send fewer.
  constexpr int kPings = test::kThreadSanitizer ? 50 : test::kAddressSanitizer ? 100 : 1000;
  WatchdogInstall install;
  install.Start();
  ASSERT_TRUE(install.WaitForEngineStarts(1)) << install.Output();
  ASSERT_TRUE(test::WaitFor([&] { return Answers(install.ControlPort(), "Ping"); }));

  std::atomic<int> failed{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.emplace_back([&] {
      for (int i = 0; i < kPings; ++i) {
        if (!Answers(install.ControlPort(), "Ping"))
          ++failed;
      }
    });
  }
  for (std::thread& client : clients)
    client.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_TRUE(Answers(install.ControlPort(), "Quit"));
  EXPECT_EQ(install.WaitForWatchdog(), 0) << install.Output();
}

TEST(WatchdogLoadTest, MalformedConnectionsNeitherStallTheServiceNorStopARestart) {
  WatchdogInstall install;
  install.Start();
  ASSERT_TRUE(install.WaitForEngineStarts(1)) << install.Output();
  ASSERT_TRUE(install.WaitForEngineEvents("ping", 2)) << install.Output();
  const int port = install.ControlPort();

  const std::string ping = Request("Ping");
  const std::string halfPing = ping.substr(0, ping.size() / 2);
  // Sent and closed at once, or sent and read until the server closes.
  const struct {
    const char* name;
    std::string bytes;
    bool readAnswer;
  } kCases[] = {
      {"no byte", "", false},
      {"cut off in the header", ping.substr(0, 30), false},
      {"cut off mid-envelope", halfPing, false},
      {"not an HTTP request line", "HELLO WORLD\r\n\r\n", true},
      {"a GET request", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", true},
      {"binary", std::string("\0\x01\xff\xfe<\0>\r\n\r\n", 11), true},
  };
  std::atomic<bool> stop{false};
  std::atomic<int> pingResponses{0};
  std::thread noise([&] {
    while (!stop) {
      for (const auto& c : kCases) {
        if (!c.readAnswer)
          SendAndClose(port, c.bytes);
        else if (test::SendRaw(port, c.bytes).find("PingResponse") != std::string::npos)
          ++pingResponses;
      }
    }
  });

  // While the noise goes on: half requests left open, a 10 MB body, and a
  // crash of the engine.
  std::vector<std::unique_ptr<IdleConnection>> held;
  for (int i = 0; i < 8; ++i)
    held.push_back(std::make_unique<IdleConnection>(port, halfPing));
  const std::string hugeAnswer = test::SendRaw(
      port, test::HttpPost(test::Envelope("<GNV:Ping/><GNV:Padding>" +
                                          std::string(10 * 1024 * 1024, 'x') + "</GNV:Padding>")));
  const pid_t first = install.EnginePids().at(0);
  const bool killed = test::SignalIf(first, SIGKILL, &WatchdogInstall::IsEngineRunning);
  const bool restarted = install.WaitForEngineStarts(2);
  const bool pingAnswered = Answers(port, "Ping");
  stop = true;
  noise.join();

  ASSERT_TRUE(killed);
  ASSERT_TRUE(restarted) << install.Output();
  EXPECT_NE(install.EnginePids().at(1), first);
  EXPECT_TRUE(test::WaitFor([&] {
    return install.Log().find("has restarted") != std::string::npos;
  })) << install.Log();
  EXPECT_TRUE(pingAnswered);
  EXPECT_EQ(pingResponses.load(), 0);
  // The big request is answered or dropped.
  EXPECT_TRUE(hugeAnswer.empty() || hugeAnswer.rfind("HTTP/1.1 ", 0) == 0)
      << hugeAnswer.substr(0, 200);
  EXPECT_TRUE(WaitForMorePings(install, 1)) << install.Output();
  EXPECT_TRUE(Answers(port, "Quit"));
  EXPECT_EQ(install.WaitForWatchdog(), 0) << install.Output();
}

// The text of a key in a preference file, read as the watchdog reads it.
std::string PreferenceValue(const std::string& file, const char* section, const char* key) {
  GPrefFileModule module(GPathName(test::FromUtf8(file)), GUnicodeEncoding::Get());
  return test::Utf8(module.GetValue(GBuffer(section), GBuffer(key)));
}

// True once a file named ".<leaf>.<pid>.*" (the save's temporary file) is in
// folder; polls without pausing for at most seconds.
bool WaitForSaveOf(const std::string& folder, const std::string& leaf, pid_t pid, double seconds) {
  const std::string prefix = "." + leaf + "." + std::to_string(pid) + ".";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0)
        return true;
    }
  }
  return false;
}

TEST(WatchdogLoadTest, KillsDuringPreferenceSavesLeaveBothFilesWholeAndTheEngineIsAdopted) {
  WatchdogInstall install;
  const std::string folder = install.PreferencesFolder();
  const std::string settings = folder + "/CustomSettings.prefs";
  // Both files whole: every key the test wrote, and the engine's pid (old or
  // new) in the session file.
  const auto expectWhole = [&](pid_t oldPid, pid_t newPid) {
    EXPECT_EQ(PreferenceValue(settings, "ProcessMonitoring", "PingInterval"), "1");
    EXPECT_EQ(PreferenceValue(settings, "ProcessMonitoring", "SoapTimeout"), "2");
    EXPECT_NE(PreferenceValue(settings, "StartupPreferences", "Server ExtraArguments"), "");
    const int pid = install.StoredEnginePid();
    EXPECT_TRUE(pid == oldPid || pid == newPid) << pid;
  };

  install.Start();
  ASSERT_TRUE(install.WaitForEngineStarts(1)) << install.Output();
  const pid_t first = install.EnginePids().at(0);
  ASSERT_TRUE(test::WaitFor([&] { return install.StoredEnginePid() == first; }));

  // Every start rewrites the settings file: kill the watchdog while it does.
  for (int round = 0; round < 5; ++round) {
    install.KillWatchdog();
    install.Start();
    WaitForSaveOf(folder, "CustomSettings.prefs", install.WatchdogPid(), 10);
    install.KillWatchdog();
    expectWhole(first, first);
  }

  // A start after an engine crash saves the new engine's pid: kill the
  // watchdog while it does.
  ASSERT_TRUE(test::KillAndWaitIf(first, &WatchdogInstall::IsEngineRunning));
  install.Start();
  WaitForSaveOf(folder, "SessionInfo.dat", install.WatchdogPid(), 10);
  install.KillWatchdog();
  ASSERT_TRUE(install.WaitForEngineStarts(2)) << install.Output();
  const pid_t second = install.EnginePids().at(1);
  expectWhole(first, second);
  const bool named = install.StoredEnginePid() == second;
  if (!named) {
    // The kill came before the new pid was in place: no start can know of
    // that engine.
    test::KillAndWaitIf(second, &WatchdogInstall::IsEngineRunning);
  }

  // The next start adopts the engine the file names: it pings that one and
  // starts no other.
  install.Start();
  if (named) {
    ASSERT_TRUE(WaitForMorePings(install, 2)) << install.Output();
    EXPECT_EQ(install.EnginePids().size(), 2u) << install.Events();
    EXPECT_TRUE(WatchdogInstall::IsEngineRunning(second));
  } else {
    ASSERT_TRUE(install.WaitForEngineStarts(3)) << install.Output();
  }
  EXPECT_TRUE(Answers(install.ControlPort(), "Quit"));
  EXPECT_EQ(install.WaitForWatchdog(), 0) << install.Output();
  EXPECT_FALSE(WatchdogInstall::IsEngineRunning(install.EnginePids().back()));
}

}  // namespace
