// Threads with bounded waits and exit codes.
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "helpers.h"

namespace kz::platform {
namespace {

using namespace std::chrono_literals;

TEST(ThreadTest, FinishedThreadGivesItsExitCode) {
  auto thread = Thread::Start([] { return 42u; });
  ASSERT_TRUE(thread.ok());
  EXPECT_EQ(thread->WaitFor(10s), WaitResult::kFinished);
  EXPECT_TRUE(thread->finished());
  EXPECT_EQ(thread->ExitCode(), 42u);
}

TEST(ThreadTest, OverrunningThreadIsLeftRunningWithStillActiveUntilItEnds) {
  // The promise is the gate: the routine cannot return before set_value, so the timed wait,
  // finished() and ExitCode() are all checked while it is surely still running.
  std::promise<void> release;
  auto released = release.get_future().share();
  auto thread = Thread::Start([released] {
    released.wait();
    return 7u;
  });
  ASSERT_TRUE(thread.ok());
  EXPECT_EQ(thread->WaitFor(30ms), WaitResult::kTimedOut);
  EXPECT_FALSE(thread->finished());
  EXPECT_EQ(thread->ExitCode(), kStillActive);
  release.set_value();
  thread->Wait();
  EXPECT_EQ(thread->ExitCode(), 7u);
}

TEST(ThreadTest, OwnerMayGoAwayWhileTheThreadRuns) {
  std::promise<void> release;
  auto released = release.get_future().share();
  // Held by shared_ptr because the routine outlives the Thread object; the use count also shows
  // when the routine's own copy is gone.
  auto done = std::make_shared<std::atomic<bool>>(false);
  {
    // Leaving this scope destroys the Thread while its routine still waits on released, which the
    // timed-out wait has just shown.
    auto thread = Thread::Start([released, done] {
      released.wait();
      done->store(true);
      return 0u;
    });
    ASSERT_TRUE(thread.ok());
    EXPECT_EQ(thread->WaitFor(1ms), WaitResult::kTimedOut);
  }
  release.set_value();
  EXPECT_TRUE(test::Eventually([&] { return done->load(); }));
  // The routine, and what it captured, is released on its own thread.
  EXPECT_TRUE(test::Eventually([&] { return done.use_count() == 1; }));
}

TEST(ThreadTest, CapturesAreReleasedBeforeTheThreadCountsAsFinished) {
  auto token = std::make_shared<int>(1);
  auto thread = Thread::Start([token] { return static_cast<std::uint32_t>(*token); });
  ASSERT_TRUE(thread.ok());
  thread->Wait();
  // Checked once, without polling: the count is back to 1 only if the routine's copy was destroyed
  // before Wait() returned.
  EXPECT_EQ(token.use_count(), 1);
}

TEST(ThreadTest, WaitForAllWaitsForEveryThread) {
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> ended{0};
  std::vector<Thread> threads;
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Only the thread with i == 2 is gated, so the timeout below shows that the others ending is
    // not enough.
    auto t = Thread::Start([&ended, released, i] {
      if (i == 2) released.wait();
      ++ended;
      return i;
    });
    ASSERT_TRUE(t.ok());
    threads.push_back(std::move(t).value());
  }
  // The pointers are taken once the vector has stopped growing, as a push_back may move its
  // elements.
  std::vector<const Thread*> all;
  for (const auto& t : threads) all.push_back(&t);
  EXPECT_EQ(WaitForAll(all, 30ms), WaitResult::kTimedOut);
  release.set_value();
  WaitForAll(all);
  EXPECT_EQ(ended.load(), 3);
  for (std::uint32_t i = 0; i < 3; ++i) EXPECT_EQ(threads[i].ExitCode(), i);
  EXPECT_EQ(WaitForAll(all, 0ms), WaitResult::kFinished);
}

TEST(ThreadTest, EmptyThreadCountsAsFinishedWithoutACode) {
  Thread empty;
  EXPECT_FALSE(empty.valid());
  // With nothing to wait for, even a zero timeout reports finished, so kFinished alone does not
  // promise an exit code.
  EXPECT_EQ(empty.WaitFor(0ms), WaitResult::kFinished);
  EXPECT_EQ(empty.ExitCode(), kStillActive);
}

}  // namespace
}  // namespace kz::platform
