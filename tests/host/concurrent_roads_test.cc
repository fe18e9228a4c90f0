// Both roads at once: two path requests and two in-memory exchanges in flight together, each
// getting its own correct result, and the service ending cleanly afterwards (under the thread
// sanitizer a race in the service makes its exit code non-zero).
#include <gtest/gtest.h>

#include <thread>

#include "block_peer.h"
#include "service_fixture.h"

namespace kz::host::testing {
namespace {

namespace fs = std::filesystem;

class ConcurrentRoadsTest : public ServiceTest {};

TEST_F(ConcurrentRoadsTest, PathRequestsAndMemoryExchangesTogether) {
  const DamagedGif gif = MakeDamagedGif();
  const DamagedJpeg jpeg = MakeDamagedJpeg();
  const fs::path gifFile = sandbox_.work() / "one.gif";
  const fs::path jpegFile = sandbox_.work() / "two.jpg";
  WriteBytes(gifFile, gif.damaged);
  WriteBytes(jpegFile, jpeg.damaged);

  std::optional<std::intptr_t> gifSent, jpegSent;
  std::optional<BlockExchange> first, second;
  {
    std::jthread a([&] { gifSent = SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(gifFile))); });
    std::jthread b(
        [&] { jpegSent = SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(jpegFile))); });
    std::jthread c([&] { first = ExchangeInBlock(2, 1, gif.damaged); });
    std::jthread d([&] { second = ExchangeInBlock(2, 2, gif.damaged); });
  }
  EXPECT_EQ(gifSent, 0);
  EXPECT_EQ(jpegSent, 0);
  EXPECT_EQ(ReadBytes(sandbox_.work() / "one_Repaired.gif"), gif.repaired);
  const auto size = CleanJpegSize(ReadBytes(sandbox_.work() / "two_Repaired.jpg"));
  ASSERT_TRUE(size.has_value());
  EXPECT_EQ(size->first, 2 * jpeg.thumbnailWidth);

  for (const auto* exchange : {&first, &second}) {
    ASSERT_TRUE(exchange->has_value()) << "an exchange got no answer";
    EXPECT_TRUE((*exchange)->header.repaired);
    EXPECT_EQ((*exchange)->image, gif.repaired);
  }
  EXPECT_EQ(first->header.requestId[0], std::byte{1});
  EXPECT_EQ(second->header.requestId[0], std::byte{2});

  // The published pair belongs to one request, whichever was served last.
  const auto name = PublishedText(u"FullFileName");
  const auto repaired = PublishedText(u"FullRepairedFileName");
  ASSERT_TRUE(name && repaired);
  if (*name == ToU16(gifFile)) {
    EXPECT_EQ(*repaired, ToU16(sandbox_.work() / "one_Repaired.gif"));
  } else {
    EXPECT_EQ(*name, ToU16(jpegFile));
    EXPECT_EQ(*repaired, ToU16(sandbox_.work() / "two_Repaired.jpg"));
  }
}

}  // namespace
}  // namespace kz::host::testing
