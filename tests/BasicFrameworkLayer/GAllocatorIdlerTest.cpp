/*
 * Tests that GAllocatorIdler::SetInstance keeps at most one idler connected to the idle signal,
 * and that an installed idler empties the allocator's cache when the signal is emitted. The
 * fixture removes the framework's idler first so receiver counts start at zero, and restarts the
 * framework afterwards to bring it back. Medium caching is switched on so that freeing a 500-byte
 * block leaves memory that can be seen being released.
 */
#include "GAllocatorIdler.h"

#include <gtest/gtest.h>

#include "GAllocator.h"
#include "TestFramework.h"

namespace {

int IdleReceiverCount() {
  return GSignalRegistry::FindOrCreate(GAllocatorIdler::kIdleSignal)->GetReceiverCount();
}

// Starts without the framework's idler; restores the framework afterwards.
class GAllocatorIdlerTest : public ::testing::Test {
 protected:
  void SetUp() override { GAllocatorIdler::SetInstance(nullptr); }
  void TearDown() override { test::RestartFramework(); }
};

}  // namespace

TEST_F(GAllocatorIdlerTest, KeepsOneInstalledIdlerConnected) {
  GAllocatorIdler::SetInstance(new GAllocatorIdler);
  GAllocatorIdler::SetInstance(new GAllocatorIdler);  // deletes the first
  EXPECT_EQ(IdleReceiverCount(), 1);
  GAllocatorIdler::SetInstance(nullptr);
  EXPECT_EQ(IdleReceiverCount(), 0);
  // Clearing when nothing is installed is allowed and leaves no receiver.
  GAllocatorIdler::SetInstance(nullptr);
  EXPECT_EQ(IdleReceiverCount(), 0);
}

TEST_F(GAllocatorIdlerTest, TrimsTheAllocatorOnTheIdleSignal) {
#if defined(GFL_SANITIZE)
  GTEST_SKIP() << "the sanitizer build hands every block to the system heap";
#endif
  GAllocator* allocator = GAllocator::Get();
  allocator->SetMediumCachingForTesting(true);
  auto cacheOneBlock = [&] { allocator->Free(allocator->Alloc(500), 500); };

  cacheOneBlock();
  EmitSignal(GAllocatorIdler::kIdleSignal);  // no idler: nothing happens
  // ReleaseCached(-1) both reports and gives back what is cached, so each phase starts with an
  // empty cache.
  EXPECT_GE(allocator->ReleaseCached(-1), 500);

  GAllocatorIdler::SetInstance(new GAllocatorIdler);
  cacheOneBlock();
  EmitSignal(GAllocatorIdler::kIdleSignal);
  EXPECT_EQ(allocator->ReleaseCached(-1), 0);  // the idler took it already

  // Removing the idler disconnects it, so the block cached next survives the signal.
  GAllocatorIdler::SetInstance(nullptr);
  cacheOneBlock();
  EmitSignal(GAllocatorIdler::kIdleSignal);
  EXPECT_GE(allocator->ReleaseCached(-1), 500);
  allocator->SetMediumCachingForTesting(false);
}
