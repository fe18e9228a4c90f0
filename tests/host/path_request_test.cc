// Path requests end to end: the real service repairs files named by the peer tool or by the
// test acting as peer, and publishes exactly what the controlling application reads.
#include <gtest/gtest.h>

#include "host/host_constants.h"
#include "service_fixture.h"

namespace kz::host::testing {
namespace {

namespace fs = std::filesystem;

class PathRequestTest : public ServiceTest {};

std::vector<std::byte> Utf16Bytes(const std::u16string& text) {
  return PathPayload(text);
}

TEST_F(PathRequestTest, DamagedJpegIsRepairedFromItsThumbnailAndPublished) {
  const DamagedJpeg jpeg = MakeDamagedJpeg();
  const fs::path file = sandbox_.work() / "IMG_0001.JPG";
  WriteBytes(file, jpeg.damaged);

  const PeerRun run = RunPeer(sandbox_, {"repair", file.string()});
  const fs::path repaired = sandbox_.work() / "IMG_0001_Repaired.JPG";
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(run.output, "FullFileName: " + file.string() +
                            "\nFullRepairedFileName: " + repaired.string() + "\n");

  // Exactly the units, no terminator.
  EXPECT_EQ(PublishedBytes(std::u16string(kFullFileNameValue)), Utf16Bytes(ToU16(file)));
  EXPECT_EQ(PublishedBytes(std::u16string(kFullRepairedFileNameValue)),
            Utf16Bytes(ToU16(repaired)));
  // The small thumbnail went through the enhancement library: twice its size, decoding cleanly.
  const auto size = CleanJpegSize(ReadBytes(repaired));
  ASSERT_TRUE(size.has_value()) << "the repaired copy does not decode cleanly";
  EXPECT_EQ(size->first, 2 * jpeg.thumbnailWidth);
  EXPECT_EQ(size->second, 2 * jpeg.thumbnailHeight);
}

TEST_F(PathRequestTest, DamagedGifIsCutAfterItsLastCompleteFrame) {
  const DamagedGif gif = MakeDamagedGif();
  const fs::path file = sandbox_.work() / "anim.gif";
  WriteBytes(file, gif.damaged);

  // The test plays the peer through the port, with a terminating zero unit in the payload.
  auto payload = PathPayload(ToU16(file));
  payload.insert(payload.end(), {std::byte{0}, std::byte{0}});
  EXPECT_EQ(SendToService(PATH_REQUEST_TAG, payload), 0);

  const fs::path repaired = sandbox_.work() / "anim_Repaired.gif";
  EXPECT_EQ(PublishedText(std::u16string(kFullFileNameValue)), ToU16(file));
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)), ToU16(repaired));
  EXPECT_EQ(ReadBytes(repaired), gif.repaired);
}

TEST_F(PathRequestTest, RejectedRequestsPublishBothValuesEmpty) {
  const DamagedGif gif = MakeDamagedGif();
  const fs::path file = sandbox_.work() / "a.gif";
  WriteBytes(file, gif.damaged);
  struct Case {
    const char* name;
    std::uintptr_t tag;
    std::vector<std::byte> payload;
  };
  const auto cases = std::to_array<Case>({
      {"wrong tag", PATH_REQUEST_TAG - 1, PathPayload(ToU16(file))},
      {"4097 bytes", PATH_REQUEST_TAG,
       std::vector<std::byte>(MAX_REQUEST_BYTES + 1, std::byte{'a'})},
  });
  for (const Case& c : cases) {
    // A request that publishes something first, so that the rejection visibly rewrites it.
    ASSERT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(ToU16(file))), 0) << c.name;
    ASSERT_NE(PublishedBytes(std::u16string(kFullFileNameValue))->size(), 0u) << c.name;
    EXPECT_EQ(SendToService(c.tag, c.payload), 0) << c.name;
    EXPECT_EQ(PublishedBytes(std::u16string(kFullFileNameValue)), std::vector<std::byte>{})
        << c.name;
    EXPECT_EQ(PublishedBytes(std::u16string(kFullRepairedFileNameValue)), std::vector<std::byte>{})
        << c.name;
  }
}

TEST_F(PathRequestTest, PayloadBoundsAndEmbeddedZero) {
  // 4096 bytes are accepted whole (2048 units, no terminator needed); a zero unit cuts the path.
  const std::u16string longPath = u"/" + std::u16string(2047, u'x');
  EXPECT_EQ(SendToService(PATH_REQUEST_TAG, PathPayload(longPath)), 0);
  EXPECT_EQ(PublishedText(std::u16string(kFullFileNameValue)), longPath);
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)), u"");

  auto cut = PathPayload(u"/no/such.gif");
  const auto tail = PathPayload(u"ignored");
  cut.insert(cut.end(), {std::byte{0}, std::byte{0}});
  cut.insert(cut.end(), tail.begin(), tail.end());
  EXPECT_EQ(SendToService(PATH_REQUEST_TAG, cut), 0);
  EXPECT_EQ(PublishedText(std::u16string(kFullFileNameValue)), u"/no/such.gif");
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)), u"");
}

// The peer reads its file name in the system's code page (1252 in the Windows runs, UTF-8 on
// POSIX) and sends it as UTF-16.
TEST_F(PathRequestTest, PeerTakesItsFileNameInTheSystemCodePage) {
  const DamagedGif gif = MakeDamagedGif();
  const fs::path file = sandbox_.work() / u"Bild_\u00e9.gif";
  WriteBytes(file, gif.damaged);
  const std::string argument = AnsiArgument(file.u16string());
  ASSERT_FALSE(argument.empty());

  const PeerRun run = RunPeer(sandbox_, {"repair", argument});
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_EQ(PublishedText(std::u16string(kFullFileNameValue)), file.u16string());
  EXPECT_EQ(PublishedText(std::u16string(kFullRepairedFileNameValue)),
            (sandbox_.work() / u"Bild_\u00e9_Repaired.gif").u16string());
  EXPECT_EQ(ReadBytes(sandbox_.work() / u"Bild_\u00e9_Repaired.gif"), gif.repaired);
}

TEST_F(PathRequestTest, PeerReportsAFileThatWasNotRepaired) {
  const fs::path file = sandbox_.work() / "missing.jpg";
  const PeerRun run = RunPeer(sandbox_, {"repair", file.string()});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, "FullFileName: " + file.string() + "\nFullRepairedFileName: \n");
}

}  // namespace
}  // namespace kz::host::testing
