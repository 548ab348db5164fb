// Tests of the platform status mapping, alone and behind the call layer.
#include "ConvertOSErr.h"

#include <errno.h>

#include <gtest/gtest.h>

#include "GException.h"
#include "PFileManager.h"
#include "TestEnvironment.h"

namespace {

// The code thrown for a status, and whether it came as a GSimpleException.
struct Thrown {
  // Stays 0 and false when nothing is thrown, so a status that should throw but does not fails the
  // code comparison.
  int code = 0;
  bool simple = false;
};

Thrown Convert(int status) {
  Thrown result;
  try {
    ConvertOSErr(status);
  } catch (const GSimpleException& e) {
    // The GSimpleException handler is tried before the GException one, and only the first matching
    // handler runs, so which one catches decides the flag.
    result = {e.GetCode(), true};
  } catch (const GException& e) {
    result = {e.GetCode(), false};
  }
  return result;
}

TEST(ConvertOSErrTest, MapsStatusRunsToMessageIds) {
  struct Case {
    int status;
    int id;  // 2450: a plain GException
  } cases[] = {
      {-33, 40000},   {-35, 40002},    {-43, 40010},   {-51, 40018},    {-53, 40019},
      {-61, 40024},   {-120, 40025},   {-503, 40029},  {-1300, 40030},  {-1310, 40037},
      {-1401, 40038}, {-1407, 40044},  {-1424, 40051}, {-10810, 40052}, {-10823, 40059},
      {-5000, 40064}, {-10829, 40104}, {-52, 2450},    {-55, 2450},     {-1305, 2450},
      {-1417, 2450},  {-10812, 2450},  {-1, 2450},     {1, 2450},       {-32, 2450},
  };
  // Status -52 lies between -51 and -53 but still expects 2450, as do -55, -1305, -1, 1 and -32,
  // while -33 gives 40000 and -35 gives 40002.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    Thrown t = Convert(c.status);
    EXPECT_EQ(t.code, c.id);
    // Every id other than 2450 must arrive as a GSimpleException.
    EXPECT_EQ(t.simple, c.id != 2450);
  }
  // Status 0 is the one case expected not to throw at all.
  EXPECT_NO_THROW(ConvertOSErr(0));
}

TEST(ConvertOSErrTest, MapsErrnoToMessageIdThroughTheCallLayer) {
  struct Case {
    int err;
    int id;
  } cases[] = {
      {ENOENT, 40010}, {ELOOP, 40010},     {ENOTDIR, 40044}, {EEXIST, 40015},
      {EACCES, 40064}, {EPERM, 40020},     {EROFS, 40013},   {ENOSPC, 40001},
      {EDQUOT, 40001}, {EIO, 40003},       {EMFILE, 40009},  {ENFILE, 40009},
      {EBUSY, 40014},  {ENOTEMPTY, 40014}, {ETXTBSY, 40014}, {ENAMETOOLONG, 40046},
      {EISDIR, 40032}, {EXDEV, 40033},     {EFBIG, 40036},   {EOVERFLOW, 40037},
      {EINVAL, 40017}, {EBADF, 40018},     {ENODEV, 40021},  {ESTALE, 40019},
      {EAGAIN, 2450},  {ENOTSUP, 2450},
  };
  const std::string dir = test::MakeTempDir("oserr");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    // Injected anew for each case so that GetInfo on dir fails with this case's errno, which the
    // next check reads back before the status is converted.
    PFileManager::InjectErrorForTesting(PFileCall::kInfo, c.err);
    PFileInfo info;
    int status = PFileManager::GetInfo(dir.c_str(), true, &info);
    EXPECT_EQ(PFileManager::LastErrno(), c.err);
    // The status from the call layer, not errno, goes to ConvertOSErr; errnos can share an id, as
    // ENOENT and ELOOP both give 40010.
    Thrown t = Convert(status);
    EXPECT_EQ(t.code, c.id);
    EXPECT_EQ(t.simple, c.id != 2450);
  }
}

}  // namespace
