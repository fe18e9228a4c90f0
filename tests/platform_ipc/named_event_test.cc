// Named manual-reset events within and across processes.
#include "platform/named_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "ipc_test_support.h"

namespace kz::platform::testing {
namespace {

using std::chrono::milliseconds;

// Checks that a named event stays signalled from Set until Reset, for each wait and through each
// object of the name. Two cases stay within this process; the other two start helpers that open
// the same names and report by exit code. The isolation member is built before the test body, so
// on POSIX events and helpers alike use the test's own directory.
class NamedEventTest : public ::testing::Test {
 protected:
  ObjectIsolation isolation_;
};

TEST_F(NamedEventTest, ManualResetStateAndTimedWaits) {
  auto event = NamedEvent::CreateOrOpen("IMGRepair_FNCReadOver_ClickFile");
  ASSERT_TRUE(event.ok()) << event.status().context();
  // New: not signalled, and a timed wait lasts at least its time-out.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(event->Wait(milliseconds(50)).code(), StatusCode::kTimedOut);
  EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(50));
  // A zero time-out only polls the state.
  EXPECT_EQ(event->Wait(milliseconds(0)).code(), StatusCode::kTimedOut);

  // Manual reset: stays signalled for every wait until reset.
  ASSERT_TRUE(event->Set().ok());
  // Setting a signalled event succeeds and is not counted: the single Reset below undoes both
  // calls.
  ASSERT_TRUE(event->Set().ok());
  EXPECT_TRUE(event->Wait().ok());
  EXPECT_TRUE(event->Wait(milliseconds(0)).ok());
  // A second object of the name shares the state; opening does not reset it.
  auto other = NamedEvent::CreateOrOpen("IMGRepair_FNCReadOver_ClickFile");
  ASSERT_TRUE(other.ok());
  EXPECT_TRUE(other->Wait(milliseconds(0)).ok());
  ASSERT_TRUE(other->Reset().ok());
  EXPECT_EQ(event->Wait(milliseconds(10)).code(), StatusCode::kTimedOut);

  for (const char* bad : {"", "a/b", ".", ".."})
    EXPECT_EQ(NamedEvent::CreateOrOpen(bad).status().code(), StatusCode::kInvalidArgument) << bad;
  // A default-constructed event has no object behind it, so Set reports an invalid argument.
  NamedEvent closed;
  EXPECT_EQ(closed.Set().code(), StatusCode::kInvalidArgument);
}

TEST_F(NamedEventTest, SetReleasesEveryWaitingThread) {
  auto event = NamedEvent::CreateOrOpen("ev");
  ASSERT_TRUE(event.ok());
  std::atomic<int> woken{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&] {
      // Only successful waits count, so a waiter that times out leaves the total below 4.
      if (event->Wait(std::chrono::seconds(30)).ok()) ++woken;
    });
  // Gives the threads time to block. One that comes late still passes, because the event stays
  // set.
  std::this_thread::sleep_for(milliseconds(50));
  EXPECT_EQ(woken.load(), 0);
  ASSERT_TRUE(event->Set().ok());
  for (auto& w : waiters) w.join();
  EXPECT_EQ(woken.load(), 4);
}

TEST_F(NamedEventTest, AnotherProcessWaitsOnWhatThisOneSetsAndAnswers) {
  auto ping = NamedEvent::CreateOrOpen("IMGRepair_FNCUIWriteOver_ClickFile");
  auto pong = NamedEvent::CreateOrOpen("IMGRepair_FNCReadOver_ClickFile");
  ASSERT_TRUE(ping.ok() && pong.ok());
  Helper helper(
      {"event-pingpong", "IMGRepair_FNCUIWriteOver_ClickFile", "IMGRepair_FNCReadOver_ClickFile"});
  // The helper waits; nothing has been set yet, so no answer can come.
  EXPECT_EQ(pong->Wait(milliseconds(100)).code(), StatusCode::kTimedOut);
  ASSERT_TRUE(ping->Set().ok());
  EXPECT_TRUE(pong->Wait(std::chrono::seconds(30)).ok());
  EXPECT_EQ(helper.Wait(), kHelperOk);
}

TEST_F(NamedEventTest, OneSetWakesWaitersInTwoProcessesAndResetIsSeenByTheNext) {
  auto event = NamedEvent::CreateOrOpen("shared");
  ASSERT_TRUE(event.ok());
  Helper a({"event-wait", "shared", "30000"});
  // A negative time-out makes the helper call the untimed Wait, so both kinds of wait are covered.
  Helper b({"event-wait", "shared", "-1"});
  std::this_thread::sleep_for(milliseconds(100));
  ASSERT_TRUE(event->Set().ok());
  EXPECT_EQ(a.Wait(), kHelperOk);
  EXPECT_EQ(b.Wait(), kHelperOk);
  // Reset comes after both exit codes are in; done earlier, it could hide the signal from a helper
  // that had not yet begun to wait.
  ASSERT_TRUE(event->Reset().ok());
  Helper late({"event-wait", "shared", "100"});
  EXPECT_EQ(late.Wait(), kHelperTimedOut);
}

}  // namespace
}  // namespace kz::platform::testing
