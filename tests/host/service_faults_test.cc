// The service under faults that both systems can meet: a restart of the service, and two
// instances at once. The in-memory road must answer every request once, with its own reply.
#include <gtest/gtest.h>

#include "block_peer.h"
#include "host/host_constants.h"
#include "platform/window.h"
#include "service_fixture.h"

namespace kz::host::testing {
namespace {

namespace fs = std::filesystem;

class ServiceFaultsTest : public ServiceTest {
 protected:
  // The peer tool's whole exchange of the damaged GIF under `id`.
  PeerRun Exchange(int id) {
    const fs::path in = sandbox_.work() / "in.gif";
    if (!fs::exists(in)) WriteBytes(in, MakeDamagedGif().damaged);
    return RunPeer(sandbox_, {"memory", in.string(), "--kind", "2", "--type", ".gif", "--id",
                              std::to_string(id), "-o", (sandbox_.work() / "out.gif").string()});
  }
  static std::string Expected(int id) {
    return "notification: Damaged id=" + std::to_string(id) +
           "\nnotification: Repaired id=" + std::to_string(id) +
           "\nreply: kind=2 length=" + std::to_string(MakeDamagedGif().repaired.size()) +
           " repaired=1\n";
  }
  // Ends the running service by a close request and waits for it (exit code 0).
  void StopService() {
    auto window = platform::FindWindowByTitle(kWindowTitle);
    ASSERT_TRUE(window.ok());
    ASSERT_TRUE(platform::SendClose(*window).ok());
    const auto code = service_.WaitFor(WATCHDOG_PERIOD_MS + milliseconds(10'000));
    ASSERT_TRUE(code.has_value()) << "the service did not stop";
    EXPECT_EQ(*code, 0);
  }
};

// The ending service wakes its worker through the write-over event; a restarted one must not
// take that leftover for a request and answer the stale block in place of the next peer's.
TEST_F(ServiceFaultsTest, RestartedServiceAnswersTheFirstRequestWithItsOwnReply) {
  const PeerRun first = Exchange(1);
  EXPECT_EQ(first.output, Expected(1));
  StopService();

  service_ = StartService(ProgramFolder());
  ASSERT_TRUE(WaitForServiceWindow(milliseconds(10'000)));
  const PeerRun second = Exchange(2);
  EXPECT_EQ(second.exitCode, 0) << second.output;
  EXPECT_EQ(second.output, Expected(2));
  const auto direct = ExchangeInBlock(2, 3, MakeDamagedGif().damaged);
  ASSERT_TRUE(direct.has_value());
  EXPECT_EQ(direct->header.requestId[0], std::byte{3});
  EXPECT_EQ(direct->image, MakeDamagedGif().repaired);
}

// Both instances would wake on one write-over and both write back: doubled notifications and
// replies written over each other. One serves the block; the other still serves path requests.
TEST_F(ServiceFaultsTest, OfTwoInstancesOneServesTheBlock) {
  Child second = StartService(ProgramFolder());
  ASSERT_TRUE(second.started());
  // Past its start-up: both run side by side.
  EXPECT_FALSE(second.WaitFor(milliseconds(1500)).has_value());
  for (int id = 10; id < 15; ++id) {
    const PeerRun run = Exchange(id);
    EXPECT_EQ(run.output, Expected(id)) << "exchange " << id;
  }
  const DamagedGif gif = MakeDamagedGif();
  const fs::path file = sandbox_.work() / "path.gif";
  WriteBytes(file, gif.damaged);
  EXPECT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(file))), 0);
  EXPECT_EQ(ReadBytes(sandbox_.work() / "path_Repaired.gif"), gif.repaired);

  controller_.Kill();
  (void)controller_.WaitFor(milliseconds(5000));
  const auto code = second.WaitFor(WATCHDOG_PERIOD_MS + milliseconds(10'000));
  ASSERT_TRUE(code.has_value());
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace kz::host::testing
