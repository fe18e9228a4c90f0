// A path repair that outlives the service's wait: the sender is released with an empty result,
// and the late repair's copy is never published, neither for its own request nor for a later
// one.
#include <gtest/gtest.h>

#include "host/host_constants.h"
#include "service_fixture.h"

namespace kz::host::testing {
namespace {

namespace fs = std::filesystem;

class RepairTimeoutTest : public ServiceTest {
 protected:
  void SetUp() override {
    StartWith(MakeProgramFolder(sandbox_, fs::path(KZ_SLOW_ENHANCE_LIBRARY)));
  }
};

TEST_F(RepairTimeoutTest, AbandonedRepairKeepsItsResultToItself) {
  const DamagedJpeg jpeg = MakeDamagedJpeg();
  const fs::path slow = sandbox_.work() / "slow.jpg";
  WriteBytes(slow, jpeg.damaged);

  const auto sent = std::chrono::steady_clock::now();
  ASSERT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(slow))), 0);
  const auto held = std::chrono::steady_clock::now() - sent;
  EXPECT_GE(held, PATH_REPAIR_TIMEOUT_MS);
  EXPECT_EQ(PublishedText(std::u16string(kFullFileNameValue)), ToU16(slow));
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)), u"");

  // The abandoned repair goes on and writes its copy, which nobody is told about.
  const fs::path late = sandbox_.work() / "slow_Repaired.jpg";
  ASSERT_TRUE(WaitForFile(late, milliseconds(10'000))) << "the abandoned repair never finished";
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)), u"");

  // The next request sees its own result, not the late one's.
  const DamagedGif gif = MakeDamagedGif();
  const fs::path next = sandbox_.work() / "next.gif";
  WriteBytes(next, gif.damaged);
  ASSERT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(next))), 0);
  EXPECT_EQ(PublishedText(std::u16string(kFullFileNameValue)), ToU16(next));
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)),
            ToU16(sandbox_.work() / "next_Repaired.gif"));
}

TEST_F(RepairTimeoutTest, RequestAfterAnOverrunWaitsAndGetsOnlyItsOwnResult) {
  // A second request right behind an abandoned one: its repair waits for the first in the
  // coordinator, and whatever it publishes is its own.
  const DamagedJpeg jpeg = MakeDamagedJpeg();
  const fs::path slow = sandbox_.work() / "first.jpg";
  WriteBytes(slow, jpeg.damaged);
  ASSERT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(slow))), 0);

  const DamagedGif gif = MakeDamagedGif();
  const fs::path next = sandbox_.work() / "second.gif";
  WriteBytes(next, gif.damaged);
  ASSERT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(next))), 0);
  EXPECT_EQ(PublishedText(std::u16string(kFullFileNameValue)), ToU16(next));
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)),
            ToU16(sandbox_.work() / "second_Repaired.gif"));
  EXPECT_TRUE(WaitForFile(sandbox_.work() / "first_Repaired.jpg", milliseconds(10'000)));
}

}  // namespace
}  // namespace kz::host::testing
