// In-memory exchanges end to end: the peer tool and the test acting as peer hand a damaged GIF
// to the real service through the named block.
#include <gtest/gtest.h>

#include <sstream>

#include "block_peer.h"
#include "service_fixture.h"

namespace kz::host::testing {
namespace {

namespace fs = std::filesystem;

// Runs one damaged GIF through the service's block by two routes and compares the answers with
// bytes known beforehand. RunPeer starts the peer tool as a process, so those checks rest on its
// exit code, printed text and output file. ExchangeInBlock does the exchange from the test itself
// and exposes the reply header, image and last bytes, which the tool does not print in full.
class MemoryExchangeTest : public ServiceTest {};

TEST_F(MemoryExchangeTest, PeerToolSeesNotificationsInOrderAndGetsTheRepairedImage) {
  const DamagedGif gif = MakeDamagedGif();
  const fs::path in = sandbox_.work() / "in.gif";
  const fs::path out = sandbox_.work() / "out.gif";
  WriteBytes(in, gif.damaged);

  const PeerRun run = RunPeer(sandbox_, {"memory", in.string(), "--kind", "2", "--type", ".gif",
                                         "--id", "77", "-o", out.string()});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // The whole output is compared, so a doubled, missing or swapped notification fails the test.
  EXPECT_EQ(run.output,
            "notification: Damaged id=77\n"
            "notification: Repaired id=77\n"
            "reply: kind=2 length=" +
                std::to_string(gif.repaired.size()) + " repaired=1\n");
  EXPECT_EQ(ReadBytes(out), gif.repaired);
}

TEST_F(MemoryExchangeTest, ReplyHeaderCarriesTheRequestAndTheMappingTailIsUntouched) {
  const DamagedGif gif = MakeDamagedGif();
  const std::uint64_t id = 0x0102030405060708ull;
  const auto exchange = ExchangeInBlock(2, id, gif.damaged);
  // Must stop the test here, as the lines below dereference the optional.
  ASSERT_TRUE(exchange.has_value()) << "no answer from the service";
  EXPECT_EQ(exchange->header.headerSize, 40u);
  EXPECT_TRUE(exchange->header.repaired);
  EXPECT_EQ(exchange->header.imageKind, 2);
  EXPECT_EQ(exchange->header.imageLength, static_cast<std::int64_t>(gif.repaired.size()));
  // The id is expected lowest byte first: requestId[0] is 0x08 and requestId[7] is 0x01. All eight
  // bytes differ, so a swapped order or a lost upper half shows.
  for (std::size_t i = 0; i < 8; ++i)
    EXPECT_EQ(exchange->header.requestId[i], static_cast<std::byte>(id >> (8 * i))) << i;
  EXPECT_EQ(exchange->image, gif.repaired);
  EXPECT_EQ(exchange->lastBytes, std::vector<std::byte>(512, std::byte{0x5A}));
}

TEST_F(MemoryExchangeTest, UnknownKindLeavesTheRequestInTheBlock) {
  const DamagedGif gif = MakeDamagedGif();
  // The same bytes are repaired under kind 2, so the refusal here comes from the kind and not from
  // the content.
  const auto exchange = ExchangeInBlock(7, 5, gif.damaged);
  ASSERT_TRUE(exchange.has_value()) << "no answer from the service";
  EXPECT_FALSE(exchange->header.repaired);
  EXPECT_EQ(exchange->header.imageKind, 7);
  EXPECT_EQ(exchange->image, gif.damaged);

  const fs::path in = sandbox_.work() / "in.gif";
  WriteBytes(in, gif.damaged);
  const PeerRun run = RunPeer(sandbox_, {"memory", in.string(), "--kind", "7", "--id", "9", "-o",
                                         (sandbox_.work() / "out").string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "notification: Damaged id=9\nnotification: RepairFailed id=9\nno-reply\n");
}

}  // namespace
}  // namespace kz::host::testing
