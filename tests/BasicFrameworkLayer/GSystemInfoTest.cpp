// Tests of the process-wide system-information slot.
#include "GSystemInfo.h"

#include <gtest/gtest.h>

namespace {

// Stub system info whose hooks do nothing. Its destructor increments the caller's counter, so the
// test can see when SetInstance deletes it.
class CountingSystemInfo : public GSystemInfo {
 public:
  explicit CountingSystemInfo(int* deleted) : deleted_(deleted) {}
  ~CountingSystemInfo() override { ++*deleted_; }
  void GetSystemReport(GString&) override {}
  void GetGestaltReport(GString&) override {}
  void Update() override {}
  GPathName FindFileInFolder(const GPathName&, const GString&) override { return GPathName(); }
  GString GetFileVersion(const GPathName&) override { return GString(); }

 private:
  int* deleted_;
};

TEST(GSystemInfoTest, SetInstanceDeletesTheInstanceItReplaces) {
  int deleted = 0;
  auto* first = new CountingSystemInfo(&deleted);
  GSystemInfo::SetInstance(first);
  EXPECT_EQ(GSystemInfo::GetInstance(), first);
  // Replacing the instance deletes the first one. SetInstance(nullptr) then deletes the second and
  // leaves no instance.
  GSystemInfo::SetInstance(new CountingSystemInfo(&deleted));
  EXPECT_EQ(deleted, 1);
  GSystemInfo::SetInstance(nullptr);
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(GSystemInfo::GetInstance(), nullptr);
}

}  // namespace
