// Tests of the process-wide clipboard slot.
#include "GClipboard.h"

#include <gtest/gtest.h>

namespace {

// Adds one to the counter it is given when it is destroyed, so the test can see when SetInstance
// deletes a clipboard; its other overrides do nothing.
class CountingClipboard : public GClipboard {
 public:
  explicit CountingClipboard(int* deleted) : deleted_(deleted) {}
  ~CountingClipboard() override { ++*deleted_; }
  int HasText() override { return 0; }
  void GetText(GString&) override {}
  void SetText(const GString&) override {}
  void SetRawText(const GBuffer&) override {}

 private:
  int* deleted_;
};

// SetInstance owns the clipboard it receives. Installing a second one deletes the first, and
// passing nullptr deletes the current one and leaves no instance.
TEST(GClipboardTest, SetInstanceDeletesTheClipboardItReplaces) {
  int deleted = 0;
  auto* first = new CountingClipboard(&deleted);
  GClipboard::SetInstance(first);
  EXPECT_EQ(GClipboard::GetInstance(), first);
  auto* second = new CountingClipboard(&deleted);
  GClipboard::SetInstance(second);
  EXPECT_EQ(deleted, 1);
  EXPECT_EQ(GClipboard::GetInstance(), second);
  GClipboard::SetInstance(nullptr);
  EXPECT_EQ(deleted, 2);
  EXPECT_EQ(GClipboard::GetInstance(), nullptr);
}

}  // namespace
