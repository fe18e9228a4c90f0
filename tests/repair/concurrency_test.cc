/*
 * Holds one in-memory repair inside its unanswered preview notification, starts a second on
 * another thread, and checks that the second cannot finish until the window is released. The order
 * of the notifications then shows that the two ran one after the other, not interleaved. Each
 * repair uses its Block as both input and output, so the result is read back from the same buffer.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "concurrency_fixture.h"
#include "observers.h"
#include "platform/thread.h"
#include "repair/repair_coordinator.h"

namespace kz::test {
namespace {

using namespace std::chrono_literals;

TEST_F(CoordinatorConcurrency, AnInMemoryRepairWaitsForAnAbandonedOne) {
  RepairCoordinator& coordinator = RepairCoordinator::Instance();
  PreviewWindow window;
  window.Hold();
  Block first(DamagedGif(), 2, 1);
  auto abandoned = platform::Thread::Start([&] {
    coordinator.RepairMemoryImage(first.bytes.get(), first.bytes.get());
    return 0u;
  });
  ASSERT_TRUE(abandoned.ok());
  window.WaitFor(1);  // its Damaged notification is unanswered: it is inside, and stays there

  Block second(DamagedJpegWith(LargePreview()), 0, 2);
  auto later = platform::Thread::Start([&] {
    coordinator.RepairMemoryImage(second.bytes.get(), second.bytes.get());
    return 0u;
  });
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later->WaitFor(300ms), platform::WaitResult::kTimedOut);
  window.Release();
  ASSERT_EQ(abandoned->WaitFor(30s), platform::WaitResult::kFinished);
  ASSERT_EQ(later->WaitFor(30s), platform::WaitResult::kFinished);

  EXPECT_EQ(first.Image(), RepairedGif());
  EXPECT_EQ(second.Image(), LargePreview());
  // Block fills the whole request id with its number, so the first byte tells which repair sent a
  // notification.
  std::vector<std::pair<std::string, int>> seen;
  for (const auto& n : window.Take())
    seen.emplace_back(PreviewStateName(n.state), std::to_integer<int>(n.requestId[0]));
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"Damaged", 1}, {"Repaired", 1}, {"Damaged", 2}, {"Repaired", 2}}));
}

}  // namespace
}  // namespace kz::test
