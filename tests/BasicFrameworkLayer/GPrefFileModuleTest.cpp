// Tests of the preference file module: round trips through the file, when it
// writes, the atomic replacement of the file and recovery from file errors.
#include "GPrefFileModule.h"

#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GBuffer.h"
#include "GEncoding.h"
#include "GException.h"
#include "GPlatformEncoding.h"
#include "GString.h"
#include "GStringUtilities.h"
#include "PFileManager.h"
#include "TestChildProcess.h"
#include "TestEnvironment.h"
#include "TestExceptions.h"
#include "TestText.h"

namespace {

using test::FromUtf8;
using test::Utf8;

namespace fs = std::filesystem;

// Reads the whole file as bytes. A missing file gives an empty string, since the stream opens in a
// failed state.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file. Errors are not checked.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The names in a folder.
std::vector<std::string> List(const std::string& folder) {
  // Sorted so comparisons with expected vectors do not depend on directory order. The temporary
  // files appear here because the iterator includes names starting with a dot.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

using test::CodeOf;

// Sets the process's umask for a scope.
class ScopedUmask {
 public:
  // umask returns the previous mask, which is kept and put back by the destructor. Copying is
  // deleted so no second object restores the mask twice.
  explicit ScopedUmask(mode_t mask) : old_(umask(mask)) {}
  ~ScopedUmask() { umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

// lstat reports a symlink's own mode, not its target's. The mask keeps the permission, setuid,
// setgid and sticky bits and drops the file type.
mode_t ModeOf(const std::string& path) {
  struct stat info;
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// Each test gets a fresh temporary folder. TearDown clears injected file errors so one armed by a
// failing test cannot reach the next test.
class GPrefFileModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetLineEndMode(false, true);
    dir_ = test::MakeTempDir("prefs");
    path_ = dir_ + "/CustomSettings.prefs";
  }
  void TearDown() override { PFileManager::ClearInjectionsForTesting(); }

  GPathName Path() const { return GPathName(path_.c_str()); }

  std::string dir_;
  std::string path_;
};

// Every case is stored under key GBuffer(i), flushed, and read back by a second module in the same
// encoding; the inner scope ends the writer first. Values return unchanged except line ends: in
// "a\r\nb\rc\nd\n\re", CRLF, lone CR, LF and the pair LF CR each come back as one LF.
TEST_F(GPrefFileModuleTest, BringsValuesBackThroughTheFile) {
  struct Case {
    const char* stored;
    const char* loaded;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"tab\t\"quoted\" back\\slash", "tab\t\"quoted\" back\\slash"},
      {"a\r\nb\rc\nd\n\re", "a\nb\nc\nd\ne"},  // every line end comes back as LF
      {"\\x stays", "\\x stays"},
      {"\xC2\xA5n \xC2\x80t", "\xC2\xA5n \xC2\x80t"},
      {"\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (GEncoding* encoding : {static_cast<GEncoding*>(GUnicodeEncoding::Get()),
                              static_cast<GEncoding*>(GPlatformEncoding::GetSystemEncoding())}) {
    SCOPED_TRACE(encoding == GUnicodeEncoding::Get() ? "UTF-16" : "system");
    {
      GPrefFileModule prefs(Path(), encoding);
      for (int i = 0; i < std::ssize(cases); ++i) {
        prefs.SetValue("Section", GBuffer(i), FromUtf8(cases[i].stored));
      }
      prefs.Flush();
      EXPECT_FALSE(prefs.IsDirty());
    }
    GPrefFileModule reloaded(Path(), encoding);
    for (int i = 0; i < std::ssize(cases); ++i) {
      SCOPED_TRACE(cases[i].stored);
      const GString value = reloaded.GetValue("Section", GBuffer(i));
      EXPECT_EQ(Utf8(value), cases[i].loaded);
      // A UTF-16 file gives UTF-16 values, an 8-bit file system-encoded ones.
      if (!value.IsEmpty()) {
        EXPECT_EQ(value.GetEncoding(), encoding);
      }
    }
  }
}

TEST_F(GPrefFileModuleTest, WritesOnlyWhenDirtyExceptForSaveAs) {
  // Not as the writer would put it, so that any rewrite shows.
  WriteFile(path_, "#BEGINPREFS\r\"S\"\r#BEGINDICT\r\"k\"   \"v\"\r#ENDDICT\r#ENDPREFS\r");
  const std::string original = ReadFile(path_);
  GPrefFileModule prefs(Path(), GUnicodeEncoding::Get());
  ASSERT_EQ(Utf8(prefs.GetValue("S", "k")), "v");

  // A flush of a module with nothing changed must not touch the hand-written file.
  prefs.Flush();
  EXPECT_EQ(ReadFile(path_), original);

  const std::string other = dir_ + "/Other.prefs";
  // SaveAs writes even though nothing changed, moves the module to the new path, and writes UTF-16
  // starting with the little-endian byte order mark.
  prefs.SaveAs(GPathName(other.c_str()));
  EXPECT_EQ(prefs.GetPathName().GetPath(), GString(other.c_str()));
  EXPECT_EQ(ReadFile(other).substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(ReadFile(path_), original);

  prefs.SetValue("S", "k", GString("w"));
  // The flush now goes to the path SaveAs chose, so the original file keeps its bytes.
  prefs.Flush();
  EXPECT_EQ(Utf8(GPrefFileModule(GPathName(other.c_str()), nullptr).GetValue("S", "k")), "w");
  EXPECT_EQ(ReadFile(path_), original);
}

// Reload reads the file again: the flushed value stays, the unsaved one is gone, and the module is
// clean.
TEST_F(GPrefFileModuleTest, ReloadDropsUnsavedChanges) {
  GPrefFileModule prefs(Path(), GUnicodeEncoding::Get());
  prefs.SetValue("S", "saved", GString("1"));
  prefs.Flush();
  prefs.SetValue("S", "unsaved", GString("2"));
  prefs.Reload();
  EXPECT_TRUE(prefs.HasValue("S", "saved"));
  EXPECT_FALSE(prefs.HasValue("S", "unsaved"));
  EXPECT_FALSE(prefs.IsDirty());
}

// Each case arms one file error for a single save and expects its code. Afterwards the module must
// still be dirty, the file must hold its old bytes, and the folder must hold no temporary file.
// With injections cleared, the same module saves. Writing "old" back gives the next case the same
// starting file.
TEST_F(GPrefFileModuleTest, FailedSaveLeavesTheOldFileAndTheModuleDirty) {
  struct Case {
    const char* name;
    std::function<void()> arm;
    int code;
  };
  const Case cases[] = {
      {"no space", [] { PFileManager::InjectErrorForTesting(PFileCall::kWrite, ENOSPC); }, 40001},
      {"write without progress", [] { PFileManager::LimitWritesForTesting(0, 1); }, 2464},
      {"flush fails", [] { PFileManager::InjectErrorForTesting(PFileCall::kSync, EIO); }, 40003},
      {"close fails", [] { PFileManager::InjectErrorForTesting(PFileCall::kClose, EIO); }, 40003},
      {"cannot create", [] { PFileManager::InjectErrorForTesting(PFileCall::kOpen, EMFILE); },
       40009},
  };
  {
    GPrefFileModule prefs(Path(), GUnicodeEncoding::Get());
    prefs.SetValue("S", "k", GString("old"));
    prefs.Flush();
  }
  const std::string original = ReadFile(path_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GPrefFileModule prefs(Path(), GUnicodeEncoding::Get());
    prefs.SetValue("S", "k", GString("new"));
    c.arm();
    EXPECT_EQ(CodeOf([&] { prefs.Flush(); }), c.code);
    PFileManager::ClearInjectionsForTesting();

    EXPECT_TRUE(prefs.IsDirty());
    EXPECT_EQ(ReadFile(path_), original);
    EXPECT_EQ(List(dir_), std::vector<std::string>{"CustomSettings.prefs"});

    prefs.Flush();  // the next save goes through
    EXPECT_FALSE(prefs.IsDirty());
    EXPECT_EQ(Utf8(GPrefFileModule(Path(), nullptr).GetValue("S", "k")), "new");
    prefs.SetValue("S", "k", GString("old"));
    prefs.Flush();
  }
}

// The prefs path is a non-empty folder, so the final rename fails. The temporary written before it
// must be gone, and the folder must be untouched.
TEST_F(GPrefFileModuleTest, FailedRenameRemovesTheTemporaryFile) {
  // A folder with something in it cannot be replaced by a file.
  fs::create_directories(path_ + "/inside");
  GPrefFileModule prefs(Path(), GUnicodeEncoding::Get());
  prefs.SetValue("S", "k", GString("v"));

  EXPECT_NE(CodeOf([&] { prefs.Flush(); }), 0);
  EXPECT_TRUE(prefs.IsDirty());
  EXPECT_EQ(List(dir_), std::vector<std::string>{"CustomSettings.prefs"});
  EXPECT_TRUE(fs::is_directory(path_ + "/inside"));
}

TEST_F(GPrefFileModuleTest, RemovesTheTemporaryFilesOfEndedWritersOnly) {
  const std::string dead = std::to_string(test::UnusedPid());
  const std::string own = ".CustomSettings.prefs.";
  // Stale names are this file's dotted name, the pid of an ended process, a decimal counter and
  // ".tmp". Counters 0 and 4294967295 are removed. The kept names differ in one part each: this
  // process's pid, an extra or missing part, a non-numeric or zero-padded counter, a padded or
  // signed pid, a counter past 4294967295, another file's name, or no leading dot.
  const std::vector<std::string> stale = {own + dead + ".0.tmp", own + dead + ".4294967295.tmp"};
  const std::vector<std::string> kept = {
      own + std::to_string(getpid()) + ".3.tmp",  // this process may be writing it
      // Not exactly a temporary name of this file.
      own + dead + ".0.tmp.old",
      own + dead + ".tmp",
      own + dead + ".x.tmp",
      own + dead + ".0.1.tmp",
      own + dead + ".00.tmp",
      own + "0" + dead + ".0.tmp",
      own + "+" + dead + ".0.tmp",
      own + dead + ".4294967296.tmp",
      ".Other.prefs." + dead + ".0.tmp",
      "CustomSettings.prefs." + dead + ".0.tmp",
  };
  // Has a stale name but is a folder, so it must stay.
  const std::string staleFolder = own + dead + ".1.tmp";
  const std::string linkFolder = test::MakeTempDir("link");
  const GPathName link((linkFolder + "/Link.prefs").c_str());
  WriteFile(path_, "");
  ASSERT_EQ(symlink(path_.c_str(), (linkFolder + "/Link.prefs").c_str()), 0);
  // Recreates every planted entry, since earlier runs remove the stale ones.
  const auto plant = [&] {
    for (const std::string& name : stale)
      WriteFile(dir_ + "/" + name, "x");
    for (const std::string& name : kept)
      WriteFile(dir_ + "/" + name, "x");
    fs::create_directory(dir_ + "/" + staleFolder);
  };
  // What must remain after a clean-up: the kept names, the prefs file and the stale-named folder,
  // sorted to match List.
  std::vector<std::string> remaining = kept;
  remaining.push_back("CustomSettings.prefs");
  remaining.push_back(staleFolder);
  std::sort(remaining.begin(), remaining.end());

  struct Case {
    const char* name;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"load", [&] { GPrefFileModule(Path(), GUnicodeEncoding::Get()); }},
      {"save",
       [&] {
         GPrefFileModule prefs(Path(), GUnicodeEncoding::Get());
         plant();  // after the load, so that only the save can remove them
         prefs.SetValue("S", "k", GString("v"));
         prefs.Flush();
       }},
      {"load through a link", [&] { GPrefFileModule(link, GUnicodeEncoding::Get()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plant();
    c.run();
    EXPECT_EQ(List(dir_), remaining);
  }

  // The clean-up never fails a save; what it could not do waits for the next.
  plant();
  GPrefFileModule prefs(Path(), GUnicodeEncoding::Get());
  plant();
  // The listing error hits the save's clean-up. The save still succeeds and the stale file stays,
  // until the later Load lists the folder again and removes it.
  PFileManager::InjectErrorForTesting(PFileCall::kListFolder, EIO);
  prefs.SetValue("S", "k", GString("w"));
  EXPECT_EQ(CodeOf([&] { prefs.Flush(); }), 0);
  EXPECT_FALSE(prefs.IsDirty());
  EXPECT_TRUE(fs::exists(dir_ + "/" + stale[0]));
  prefs.Load();
  EXPECT_EQ(List(dir_), remaining);
  EXPECT_EQ(Utf8(prefs.GetValue("S", "k")), "w");
}

TEST_F(GPrefFileModuleTest, AKilledSaveLeavesTheOldFileAndATemporaryFileThatALaterLoadRemoves) {
  {
    GPrefFileModule prefs(Path(), GUnicodeEncoding::Get());
    prefs.SetValue("S", "k", GString("old"));
    prefs.Flush();
  }
  const std::string original = ReadFile(path_);
  // The child's save never gets past its first write: it stays alive with
  // its temporary file created until it is killed.
  test::ChildProcess writer = test::ChildProcess::Fork([this] {
    GPrefFileModule prefs(Path(), GUnicodeEncoding::Get());
    prefs.SetValue("S", "k", GString("new"));
    // Every write fails with EINTR, so the child's save keeps retrying with its temporary file in
    // place and never returns.
    PFileManager::InjectErrorForTesting(PFileCall::kWrite, EINTR, INT_MAX);
    prefs.Flush();
    return 1;
  });
  // Its temporary file: the counter in the name comes from this process.
  const std::string prefix = ".CustomSettings.prefs." + std::to_string(writer.Pid()) + ".";
  std::string temporary;
  // Polls the folder until the child's temporary file shows up.
  ASSERT_TRUE(test::WaitFor([&] {
    for (const std::string& name : List(dir_)) {
      if (name.rfind(prefix, 0) == 0)
        temporary = dir_ + "/" + name;
    }
    return !temporary.empty();
  }));

  // A running writer's file is left alone.
  EXPECT_EQ(Utf8(GPrefFileModule(Path(), nullptr).GetValue("S", "k")), "old");
  EXPECT_TRUE(fs::exists(temporary));

  // Once the child is killed and reaped, its pid no longer runs. The next load then treats its
  // temporary file as stale and removes it, while the prefs file keeps its old bytes.
  ASSERT_EQ(kill(writer.Pid(), SIGKILL), 0);
  writer.Reap();
  EXPECT_EQ(ReadFile(path_), original);
  EXPECT_EQ(Utf8(GPrefFileModule(Path(), nullptr).GetValue("S", "k")), "old");
  EXPECT_EQ(List(dir_), std::vector<std::string>{"CustomSettings.prefs"});
}

TEST_F(GPrefFileModuleTest, SaveMakesFoldersAndKeepsTheOldFilesModeAndLink) {
  const std::string nested = dir_ + "/a/b/Session.dat";
  // A save creates the missing folders "a/b" on the way to its file.
  GPrefFileModule created(GPathName(nested.c_str()), GUnicodeEncoding::Get());
  created.SetValue("S", "k", GString("v"));
  created.Flush();
  EXPECT_TRUE(fs::is_regular_file(nested));

  WriteFile(path_, "");
  ASSERT_EQ(chmod(path_.c_str(), 0640), 0);
  const std::string link = dir_ + "/Link.prefs";
  ASSERT_EQ(symlink(path_.c_str(), link.c_str()), 0);

  // Saving through a symlink writes the target. The link stays a link, and the target keeps its
  // 0640 mode.
  GPrefFileModule prefs(GPathName(link.c_str()), GUnicodeEncoding::Get());
  prefs.SetValue("S", "k", GString("v"));
  prefs.Flush();

  EXPECT_TRUE(fs::is_symlink(link));
  struct stat info;
  ASSERT_EQ(stat(path_.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Utf8(GPrefFileModule(Path(), nullptr).GetValue("S", "k")), "v");
}

TEST_F(GPrefFileModuleTest, LoadKeepsWhatWasReadBeforeAFileError) {
  // Section A fits in the reader's first kilobyte; B's value reaches past it.
  std::string text = "#BEGINPREFS\n\"A\"\n#BEGINDICT\n\"a\" \"1\"\n#ENDDICT\n\"B\"\n#BEGINDICT\n";
  text += "\"b\" \"" + std::string(3000, 'x') + "\"\n#ENDDICT\n#ENDPREFS\n";
  WriteFile(path_, text);

  // The constructor's load swallows the injected read error and keeps section A, read before the
  // error, but not B.
  PFileManager::InjectErrorForTesting(PFileCall::kRead, EIO, 1, 1);
  GPrefFileModule prefs(Path(), GUnicodeEncoding::Get());  // swallows the error
  EXPECT_TRUE(prefs.HasValue("A", "a"));
  EXPECT_FALSE(prefs.HasValue("B", "b"));

  PFileManager::InjectErrorForTesting(PFileCall::kRead, EIO, 1, 1);
  // An explicit Load throws the error instead (40003) and still keeps A. The following Load
  // without an injection reads B's full 3000 characters.
  EXPECT_EQ(CodeOf([&] { prefs.Load(); }), 40003);
  EXPECT_TRUE(prefs.HasValue("A", "a"));

  prefs.Load();
  EXPECT_EQ(Utf8(prefs.GetValue("B", "b")).size(), 3000u);
}

TEST_F(GPrefFileModuleTest, CreatesFilesAndFoldersWithExplicitModesWhateverTheUmask) {
  // Run under umask 0 and 077: the folders and the file must get exactly the modes passed, so the
  // umask has no effect.
  for (const mode_t mask : {mode_t{0}, mode_t{077}}) {
    SCOPED_TRACE(mask);
    const ScopedUmask scopedMask(mask);
    const std::string top = test::MakeTempDir("modes");
    const std::string file = top + "/a/b/log.txt";
    EXPECT_TRUE(GPrefFileModule::CreateFileWithModes(GPathName(file.c_str()), 0755, 0644));
    EXPECT_EQ(ModeOf(top + "/a"), 0755u);
    EXPECT_EQ(ModeOf(top + "/a/b"), 0755u);
    EXPECT_EQ(ModeOf(file), 0644u);
    EXPECT_EQ(fs::file_size(file), 0u);

    // What exists keeps its mode and its contents.
    WriteFile(file, "kept");
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    ASSERT_EQ(chmod((top + "/a").c_str(), 0700), 0);
    // When the file already exists, the call returns false and leaves the file's mode, the
    // folder's mode and the contents as they were.
    EXPECT_FALSE(GPrefFileModule::CreateFileWithModes(GPathName(file.c_str()), 0755, 0644));
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_EQ(ModeOf(top + "/a"), 0700u);
    EXPECT_EQ(ReadFile(file), "kept");

    // A save with creation modes: new folders and a new file get them, an
    // existing file keeps its own.
    const std::string prefs = top + "/c/CustomSettings.prefs";
    GPrefFileModule module(GPathName(prefs.c_str()), GUnicodeEncoding::Get());
    module.SetCreationModes(0755, 0644);
    module.SetValue("S", "k", GString("v"));
    module.Flush();
    EXPECT_EQ(ModeOf(top + "/c"), 0755u);
    EXPECT_EQ(ModeOf(prefs), 0644u);
    ASSERT_EQ(chmod(prefs.c_str(), 0640), 0);
    module.SetValue("S", "k", GString("w"));
    module.Flush();
    EXPECT_EQ(ModeOf(prefs), 0640u);
    EXPECT_EQ(Utf8(GPrefFileModule(GPathName(prefs.c_str()), nullptr).GetValue("S", "k")), "w");
  }
}

TEST_F(GPrefFileModuleTest, CreatingWithModesRefusesWhatItCannotCreate) {
  const std::string blocker = dir_ + "/file";
  WriteFile(blocker, "x");
  const std::string folder = dir_ + "/folder";
  fs::create_directory(folder);
  const std::string dangling = dir_ + "/dangling";
  ASSERT_EQ(symlink((dir_ + "/nowhere").c_str(), dangling.c_str()), 0);

  const auto create = [](const GPathName& path) {
    return CodeOf([&] { GPrefFileModule::CreateFileWithModes(path, 0755, 0644); });
  };
  // Expected codes: a regular file used as a folder (40015), a path below a missing folder under
  // that file (40044), a folder as the target (40032), and a relative path (40068). Constructing a
  // path with an embedded NUL throws 40004, and the blocker keeps its contents.
  EXPECT_EQ(create(GPathName((blocker + "/f").c_str())), 40015);
  EXPECT_EQ(create(GPathName((blocker + "/x/f").c_str())), 40044);
  EXPECT_EQ(create(GPathName(folder.c_str())), 40032);
  EXPECT_EQ(create(GPathName("relative/f")), 40068);
  // A NUL in the text never names the file before it: the path is refused.
  EXPECT_EQ(
      CodeOf([&] { GPathName(GString(blocker + std::string("\0tail", 5), GUTF8Encoding::Get())); }),
      40004);
  EXPECT_EQ(ReadFile(blocker), "x");
  // A planted link is not followed to create its target.
  EXPECT_FALSE(GPrefFileModule::CreateFileWithModes(GPathName(dangling.c_str()), 0755, 0644));
  EXPECT_FALSE(fs::exists(dir_ + "/nowhere"));
}

TEST_F(GPrefFileModuleTest, SaveRefusesAPathThatDoesNotConvertExactly) {
  WriteFile(path_, "old");
  // Such a text cannot become a path; one stored unchecked is refused by the save.
  EXPECT_EQ(
      CodeOf([&] { GPathName(GString(path_ + std::string("\0.new", 5), GUTF8Encoding::Get())); }),
      40004);
  // AssignPath stores the text with the NUL unchecked, so only the save can refuse it. The save
  // fails with 40004, the module stays dirty, and the file before the NUL keeps "old".
  GPathName withNul(GString(path_, GUTF8Encoding::Get()));
  withNul.AssignPath(GString(path_ + std::string("\0.new", 5), GUTF8Encoding::Get()));
  GPrefFileModule prefs(withNul, GUnicodeEncoding::Get());
  prefs.SetValue("S", "k", GString("v"));
  EXPECT_EQ(CodeOf([&] { prefs.Flush(); }), 40004);
  EXPECT_TRUE(prefs.IsDirty());
  EXPECT_EQ(ReadFile(path_), "old");
}

TEST_F(GPrefFileModuleTest, RefusesRelativePaths) {
  // A relative path does not fail the constructor, which leaves no sections. Load and Flush each
  // throw 40068, and the unsaved change keeps the module dirty.
  GPrefFileModule prefs(GPathName("relative.prefs"), GUnicodeEncoding::Get());
  EXPECT_EQ(prefs.GetSections().GetCount(), 0);
  EXPECT_EQ(CodeOf([&] { prefs.Load(); }), 40068);

  prefs.SetValue("S", "k", GString("v"));
  EXPECT_EQ(CodeOf([&] { prefs.Flush(); }), 40068);
  EXPECT_TRUE(prefs.IsDirty());
}

}  // namespace
