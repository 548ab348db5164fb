// Tests of the platform side of paths: references and their cache in use
// scopes, symbolic links on the way, volumes and the fixed folders.
#include "GPathName.h"

#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "ConvertOSErr.h"
#include "GBuffer.h"
#include "GEncoding.h"
#include "GException.h"
#include "PFileManager.h"
#include "TestEnvironment.h"
#include "TestText.h"

namespace {

using test::Utf8;

// Reads the bytes as UTF-8, unlike the one-argument GString used for the altered-text case further
// down.
GString U(const std::string& utf8) {
  return GString(utf8, GUTF8Encoding::Get());
}

class PMachOPathNameImpTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = test::MakeTempDir("path"); }
  // Clears injected errors after each test, so a test that stops early cannot leave lookups
  // failing in the next one.
  void TearDown() override { PFileManager::ClearInjectionsForTesting(); }

  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  GPathName PathName(const std::string& name) const { return GPathName(U(Path(name))); }

  void MakeFile(const std::string& name) {
    FILE* f = fopen(Path(name).c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  void MakeFolder(const std::string& name) {
    ASSERT_EQ(PFileManager::MakeFolder(Path(name).c_str(), 0777), kNoErr);
  }
  void MakeLink(const std::string& target, const std::string& name) {
    ASSERT_EQ(PFileManager::MakeSymbolicLink(target.c_str(), Path(name).c_str()), kNoErr);
  }
  PFileInfo InfoOf(const std::string& name) {
    PFileInfo info;
    EXPECT_EQ(PFileManager::GetInfo(Path(name).c_str(), false, &info), kNoErr);
    return info;
  }

  std::string dir_;
};

TEST_F(PMachOPathNameImpTest, BuildsTheReferenceOncePerOutermostUseScope) {
  MakeFile("f");
  GPathName path = PathName("f");
  int err = 1;
  // Inside an outermost use scope, the first GetFSRef looks the path up and caches the reference.
  path.BeginUse();
  const FSRef* first = path.GetFSRef(err);
  ASSERT_EQ(err, kNoErr);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->path, Path("f"));

  // Any further lookup would fail now: the cached reference is reused.
  PFileManager::InjectErrorForTesting(PFileCall::kInfo, ENOENT, 100);
  EXPECT_EQ(path.GetFSRef(err), first);
  EXPECT_EQ(err, kNoErr);
  path.BeginUse();  // nested: keeps the reference
  EXPECT_EQ(path.GetFSRef(err), first);
  path.EndUse();
  // Only the second EndUse closes the outermost scope and drops the cache.
  path.EndUse();

  // Outside a scope and in a new outermost scope the path is looked up again.
  EXPECT_EQ(path.GetFSRef(err), nullptr);
  // Without the cache the injected ENOENT is reached, and it comes back as kFnfErr.
  EXPECT_EQ(err, kFnfErr);
  {
    GPathUseScope scope(path);
    // A failed lookup is not cached: once the injection is cleared, the next call in the same
    // scope succeeds.
    EXPECT_EQ(path.GetFSRef(err), nullptr);
    PFileManager::ClearInjectionsForTesting();
    EXPECT_NE(path.GetFSRef(err), nullptr);
  }
}

TEST_F(PMachOPathNameImpTest, ChangingTheTextDropsTheReference) {
  MakeFile("a");
  MakeFile("b");
  GPathName path = PathName("a");
  GPathUseScope scope(path);
  int err = 0;
  ASSERT_NE(path.GetFSRef(err), nullptr);
  // Changing the text inside a scope drops the cached reference, so the next GetFSRef describes b,
  // not a.
  path.SetPath(U(Path("b")));
  const FSRef* ref = path.GetFSRef(err);
  ASSERT_NE(ref, nullptr);
  EXPECT_TRUE(ref->info.IsSameItem(InfoOf("b")));
}

TEST_F(PMachOPathNameImpTest, FollowsLinksOnTheWayButNotAtTheEnd) {
  MakeFolder("real");
  MakeFile("real/f");
  // middle is an absolute link to the folder real, last a relative link to f beside it, dangling
  // points at nothing inside real, and broken points at an absolute path that does not exist.
  MakeLink(Path("real"), "middle");
  MakeLink("f", "real/last");
  MakeLink("missing", "real/dangling");
  MakeLink(Path("nowhere"), "broken");

  struct Case {
    const char* name;
    int err;
    const char* sameAs;  // the item the reference describes
  } cases[] = {
      {"middle/f", kNoErr, "real/f"},
      {"middle/last", kNoErr, "real/last"},          // the link itself
      {"middle/dangling", kNoErr, "real/dangling"},  // a broken link at the end exists
      {"broken/f", kFnfErr, nullptr},
      {"real/f/x", kErrFSNotAFolder, nullptr},
      {"real/none", kFnfErr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FSRef ref;
    // Links in the middle of a path are followed, so broken/f fails, while the last part is
    // described as it stands.
    EXPECT_EQ(PMachOPathNameImp::PathToFSRef(U(Path(c.name)), ref), c.err);
    if (c.sameAs != nullptr) {
      EXPECT_TRUE(ref.info.IsSameItem(InfoOf(c.sameAs)));
      // The reference keeps the text it was looked up by, not the resolved path through real.
      EXPECT_EQ(ref.path, Path(c.name));
    }
  }
  FSRef last;
  ASSERT_EQ(PMachOPathNameImp::PathToFSRef(U(Path("middle/last")), last), kNoErr);
  // The final link is not followed: the reference describes the link itself, not f.
  EXPECT_TRUE(last.info.IsSymbolicLink());
}

TEST_F(PMachOPathNameImpTest, ThrowsMappedErrorsForFailedLookups) {
  MakeFile("f");
  struct Case {
    std::string text;
    int code;
  } cases[] = {
      {Path("missing"), 40010},
      {Path("f/x"), 40044},
      {std::string("/") + std::string(5000, 'a'), 40046},
  };
  // A missing item, a plain file used as a folder and a 5000-byte name each map to their own
  // thrown code; code stays 0 when nothing is thrown.
  for (const Case& c : cases) {
    GPathName path(U(c.text));
    int code = 0;
    try {
      path.GetFSRefOrThrow();
    } catch (const GSimpleException& e) {
      code = e.GetCode();
    }
    EXPECT_EQ(code, c.code) << c.text.substr(0, 60);
  }
  // A text that cannot be passed to the system whole never names an item.
  FSRef ref;
  // The NUL sits inside the text, so the system would see only the part before it.
  std::string withNul = Path("f") + std::string(1, '\0') + "x";
  EXPECT_EQ(PMachOPathNameImp::PathToFSRef(U(withNul), ref), kBdNamErr);
  // ASCII text with a byte that ASCII lacks would reach the system altered.
  EXPECT_EQ(PMachOPathNameImp::PathToFSRef(GString((Path("f") + "\xC3\xA9").c_str()), ref),
            kBdNamErr);
}

TEST_F(PMachOPathNameImpTest, ResolvesRelativeAndEmptyTextsInTheCurrentFolder) {
  MakeFile("f");
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir(dir_.c_str()), 0);
  FSRef ref;
  // An empty text names the current folder itself.
  EXPECT_EQ(PMachOPathNameImp::PathToFSRef(GString(), ref), kNoErr);
  EXPECT_EQ(ref.path, dir_);
  // A relative text is joined to the current folder, and the reference holds the absolute result.
  EXPECT_EQ(PMachOPathNameImp::PathToFSRef(U("f"), ref), kNoErr);
  EXPECT_EQ(ref.path, Path("f"));
  EXPECT_TRUE(ref.info.IsSameItem(InfoOf("f")));

  // A removed current folder is a missing item.
  MakeFolder("gone");
  ASSERT_EQ(chdir(Path("gone").c_str()), 0);
  ASSERT_EQ(rmdir(Path("gone").c_str()), 0);
  // After rmdir the process still sits in the removed folder, so both the current folder and
  // anything relative to it are missing.
  EXPECT_EQ(PMachOPathNameImp::GetCurrentDirectory(ref), kFnfErr);
  EXPECT_EQ(PMachOPathNameImp::PathToFSRef(U("f"), ref), kFnfErr);
  ASSERT_EQ(chdir(saved), 0);
}

TEST_F(PMachOPathNameImpTest, SetsTextOrCacheFromAReference) {
  MakeFile("target");
  FSRef ref;
  ASSERT_EQ(PMachOPathNameImp::PathToFSRef(U(Path("target")), ref), kNoErr);

  GPathName outside = PathName("other");
  outside.SetFromFSRef(ref, false);  // no scope: the text follows the reference
  EXPECT_EQ(Utf8(outside.GetPath()), Path("target"));

  GPathName inside = PathName("new");
  GPathUseScope scope(inside);
  inside.SetFromFSRef(ref, false);  // the text stays, the reference serves the scope
  EXPECT_EQ(Utf8(inside.GetPath()), Path("new"));
  int err = 1;
  const FSRef* cached = inside.GetFSRef(err);
  ASSERT_NE(cached, nullptr);
  // The cached reference still points at target while the text still reads new.
  EXPECT_EQ(cached->path, Path("target"));
}

TEST_F(PMachOPathNameImpTest, FindsVolumeRootsAndNames) {
  struct Case {
    const char* text;
    int length;
  } lengths[] = {
      {"", 0},
      {"a/b", 0},
      {"/", 1},
      {"/Volumes/", 1},
      {"/Volumes/D", 10},
      {"/Volumes/Data/x", 13},
      {"/volumes/Data/x", 1},
      {"/Volumesx/a", 1},
      {"/usr/lib", 1},
  };
  // Empty and relative texts have no root; ordinary absolute paths and a bare /Volumes/ give 1; a
  // name under /Volumes/ adds itself, so "/Volumes/D" gives all 10 and "/Volumes/Data/x" gives 13,
  // the length of "/Volumes/Data"; the prefix must match in case and end at a slash.
  for (const Case& c : lengths) {
    EXPECT_EQ(PMachOPathNameImp::GetVolumeRootLength(U(c.text)), c.length) << c.text;
  }
  EXPECT_FALSE(PMachOPathNameImp::IsCaseInsensitiveVolume(U("/")));

  const std::string boot = PMachOPathNameImp::kBootVolumeName;
  FSRef root;
  // The boot volume name resolves to the root folder; unknown names and ".." give kNsvErr.
  EXPECT_EQ(PMachOPathNameImp::FindVolumeByName(U(boot), root), kNoErr);
  EXPECT_EQ(root.path, "/");
  EXPECT_EQ(PMachOPathNameImp::FindVolumeByName(U("No such volume"), root), kNsvErr);
  EXPECT_EQ(PMachOPathNameImp::FindVolumeByName(U(".."), root), kNsvErr);

  EXPECT_EQ(Utf8(PMachOPathNameImp::GetVolumeMountPath(U(boot))), "/");
  // A slash inside a volume name becomes a colon in its mount folder under /Volumes.
  EXPECT_EQ(Utf8(PMachOPathNameImp::GetVolumeMountPath(U("a/b"))), "/Volumes/a:b");
  EXPECT_EQ(Utf8(PMachOPathNameImp::GetVolumeMountPath(GString())), "");

  MakeFile("y:z");
  // GetHFSName turns a colon in the last part into a slash, whether or not the item exists, and
  // gives the boot name for the root.
  EXPECT_EQ(Utf8(PMachOPathNameImp::GetHFSName(U("/x/y:z"))), "y/z");     // missing
  EXPECT_EQ(Utf8(PMachOPathNameImp::GetHFSName(U(Path("y:z")))), "y/z");  // existing
  EXPECT_EQ(Utf8(PMachOPathNameImp::GetHFSName(U("/"))), boot);

  FSRef item;
  ASSERT_EQ(PMachOPathNameImp::PathToFSRef(U(Path("y:z")), item), kNoErr);
  GString hfs;
  ASSERT_EQ(PMachOPathNameImp::FSRefToHFSPath(&item, hfs), kNoErr);
  std::string expected = boot;
  // The HFS path is the boot name followed by the folder path with every slash turned into a
  // colon, so a dir_ of /tmp/x would give the boot name, then ":tmp:x:y/z".
  for (char ch : dir_)
    expected += ch == '/' ? ':' : ch;
  expected += ":y/z";
  EXPECT_EQ(Utf8(hfs), expected);
  GString posix;
  EXPECT_EQ(PMachOPathNameImp::FSRefToPOSIXPath(nullptr, posix), kFnfErr);
}

TEST_F(PMachOPathNameImpTest, GivesTheFixedFolders) {
  GPathName temporary;
  PMachOPathNameImp::GetTemporaryFolder(temporary);
  EXPECT_EQ(Utf8(temporary.GetPath()), "/tmp");

  std::string executable;
  ASSERT_EQ(PFileManager::ReadLink("/proc/self/exe", &executable), kNoErr);
  GPathName bundle;
  PMachOPathNameImp::GetMainBundleFolder(bundle);
  // The bundle folder is the folder that holds the running executable, read through
  // /proc/self/exe.
  EXPECT_EQ(Utf8(bundle.GetPath()), executable.substr(0, executable.rfind('/')));
}

}  // namespace
