// How long the service lives: as long as a process named exactly QXUI.exe runs, until a close
// request has been seen by the watchdog's next poll, and not at all without its application.
// Each test runs in a process namespace of its own where the build allows it, so that no
// QXUI.exe elsewhere on the machine keeps the service alive.
#include <gtest/gtest.h>

#include "host/host_constants.h"
#include "host_test_support.h"
#include "platform/window.h"

namespace kz::host::testing {
namespace {

using std::chrono::steady_clock;

// One poll of the process list and the scheduling around it.
constexpr milliseconds kPollSlack{1500};

class ServiceLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ForeignControllingProcessRuns())
      GTEST_SKIP() << "a process named QXUI.exe runs outside this test; the watchdog would see it";
  }
  Sandbox sandbox_;
};

TEST_F(ServiceLifetimeTest, EndsAtOnceWhenNoControllingProcessRuns) {
  struct Case {
    const char* name;  // of a process that runs meanwhile, or none
  };
  // A name differing only in letter case does not count.
  for (const Case c : {Case{nullptr}, Case{"QXUI.EXE"}, Case{"qxui.exe"}}) {
    Child other;
    if (c.name != nullptr) other = StartNamedProcess(sandbox_, c.name);
    Child service = StartService(ProgramFolder());
    ASSERT_TRUE(service.started());
    const auto code = service.WaitFor(kPollSlack);
    ASSERT_TRUE(code.has_value()) << (c.name ? c.name : "no process") << ": still running";
    EXPECT_EQ(*code, 0);
  }
}

TEST_F(ServiceLifetimeTest, EndsWithinOnePeriodAfterTheControllingProcessExits) {
  Child controller = StartNamedProcess(sandbox_, "QXUI.exe");
  Child service = StartService(ProgramFolder());
  ASSERT_TRUE(WaitForServiceWindow(milliseconds(10'000)));
  // It stays while the application runs: longer than one poll period.
  EXPECT_FALSE(service.WaitFor(WATCHDOG_PERIOD_MS + milliseconds(500)).has_value());

  controller.Kill();
  ASSERT_TRUE(controller.WaitFor(milliseconds(5000)).has_value());
  const auto gone = steady_clock::now();
  const auto code = service.WaitFor(WATCHDOG_PERIOD_MS + kPollSlack);
  ASSERT_TRUE(code.has_value()) << "still running " << (WATCHDOG_PERIOD_MS + kPollSlack).count()
                                << " ms later";
  EXPECT_EQ(*code, 0);
  EXPECT_LE(steady_clock::now() - gone, WATCHDOG_PERIOD_MS + kPollSlack);
}

TEST_F(ServiceLifetimeTest, CloseRequestEndsTheLoopAtOnceAndTheProcessAtTheNextPoll) {
  Child controller = StartNamedProcess(sandbox_, "QXUI.exe");
  Child service = StartService(ProgramFolder());
  ASSERT_TRUE(WaitForServiceWindow(milliseconds(10'000)));
  auto window = platform::FindWindowByTitle(kWindowTitle);
  ASSERT_TRUE(window.ok());
  ASSERT_TRUE(platform::SendClose(*window).ok());
  // The window goes with the close request itself.
  EXPECT_FALSE(platform::FindWindowByTitle(kWindowTitle).ok());
  const auto code = service.WaitFor(WATCHDOG_PERIOD_MS + kPollSlack);
  ASSERT_TRUE(code.has_value()) << "the process outlived the watchdog's next poll";
  EXPECT_EQ(*code, 0);
}

TEST_F(ServiceLifetimeTest, SecondInstanceIsNotRefused) {
  Child controller = StartNamedProcess(sandbox_, "QXUI.exe");
  Child first = StartService(ProgramFolder());
  ASSERT_TRUE(WaitForServiceWindow(milliseconds(10'000)));
  Child second = StartService(ProgramFolder());
  // Both keep running side by side, past the watchdog's first polls.
  EXPECT_FALSE(second.WaitFor(milliseconds(1500)).has_value());
  EXPECT_FALSE(first.WaitFor(milliseconds(0)).has_value());

  controller.Kill();
  // Reaped at once: a process that has not been waited for is still listed.
  ASSERT_TRUE(controller.WaitFor(milliseconds(5000)).has_value());
  const auto firstCode = first.WaitFor(WATCHDOG_PERIOD_MS + kPollSlack);
  const auto secondCode = second.WaitFor(WATCHDOG_PERIOD_MS + kPollSlack);
  ASSERT_TRUE(firstCode.has_value() && secondCode.has_value());
  EXPECT_EQ(*firstCode, 0);
  EXPECT_EQ(*secondCode, 0);
}

TEST_F(ServiceLifetimeTest, PeerHostsTheServiceForTheLengthOfItsCommand) {
  // kzpeer takes the name QXUI.exe itself; the command it runs is another kzpeer.
  const PeerRun run =
      RunPeer(sandbox_, {"host", "--", (ProgramFolder() / "kzpeer").string(), "close"});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "close request sent\n");
  EXPECT_FALSE(platform::FindWindowByTitle(kWindowTitle).ok());
}

}  // namespace
}  // namespace kz::host::testing
