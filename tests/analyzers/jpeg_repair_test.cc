/*
 * Exercises the recovery of an intact JPEG embedded in a damaged one, from the marker search and
 * the header walk to the choice made by RepairData. Camera builds the typical input: a damaged
 * main picture with a thumbnail in its Exif data and further JPEGs behind it. Candidates that fail
 * their decode are passed over, and a successful repair must return one embedded stream byte for
 * byte. The output is prefilled with 0xEE and the flag can enter with an odd value, which makes a
 * failed repair that touched either of them visible.
 */
#include <gtest/gtest.h>

#include <array>
#include <optional>

#include "analyzers/image_kind.h"
#include "analyzers/jpeg_decode.h"
#include "analyzers/jpeg_header.h"
#include "analyzers/jpeg_signatures.h"
#include "analyzers/jpg_analyzer.h"
#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;
using test::Concat;

// After a failure output keeps its full prefilled length, so that a test can look for stray
// writes; after a success it is cut to outputSize.
struct Repaired {
  bool ok = false;
  Bytes output;
  std::int32_t enlargeFlag = 0;
  std::int64_t outputSize = 0;
};

// The buffer is as long as the capacity up to 64 MiB. Tests of the capacity itself stay far below
// that, so there the two agree exactly.
Repaired Repair(CJPGAnalyzer& analyzer, const Bytes& data, std::int32_t fullSearch = 1,
                std::int32_t enlargeOnEntry = 1, std::int64_t capacity = ImageBufferSize) {
  Repaired r;
  r.output.assign(static_cast<std::size_t>(std::min<std::int64_t>(capacity, 64 << 20)), 0xEE);
  r.outputSize = capacity;
  r.enlargeFlag = enlargeOnEntry;
  r.ok = analyzer.RepairData(data.data(), static_cast<std::int64_t>(data.size()), r.output.data(),
                             &r.outputSize, &r.enlargeFlag, fullSearch);
  if (r.ok) r.output.resize(static_cast<std::size_t>(r.outputSize));
  return r;
}

// A picture whose own decode fails, which starts like a camera file.
const Bytes kMain = test::EncodeJpeg(320, 240, test::JpegHeader::Jfif, test::Content::Noisy, 90, 7);
const Bytes kThumbnail =
    test::EncodeJpeg(160, 120, test::JpegHeader::Jfif, test::Content::Smooth, 75, 2);

// The Exif thumbnail lies in the header and is therefore the first candidate met; those in after
// follow in their order.
Bytes Camera(const std::vector<Bytes>& after, const Bytes& thumbnail = kThumbnail) {
  return test::DamagedFollowedBy(test::ExifJpegWithThumbnail(kMain, thumbnail), after);
}

// jpeg with its scan data cut in half and an EOI put after it: it fails the decode test.
Bytes Spoiled(const Bytes& jpeg) {
  // The added EOI gives the search an end to find, so the candidate is lost by its decode and not
  // by a missing end.
  Bytes cut = test::DamagedFollowedBy(jpeg, {}, 0.5);
  cut.insert(cut.end(), {0xFF, 0xD9});
  return cut;
}

TEST(JpegSearch, FindsSignaturesAndEndWithinTheRange) {
  // FF D8 FF occurs at 1, 5 and 9. The fourth byte decides: EC at 4 is no match, ED at 8 is one,
  // and the last occurrence has no fourth byte.
  const Bytes data = {0x00, 0xFF, 0xD8, 0xFF, 0xEC, 0xFF, 0xD8, 0xFF, 0xED, 0xFF, 0xD8, 0xFF};
  const auto match = FindStartSignature(data.data(), static_cast<std::int64_t>(data.size()));
  ASSERT_TRUE(match);
  EXPECT_EQ(match->position, 5) << "FF D8 FF EC starts no candidate";
  EXPECT_EQ(match->length, 4);
  EXPECT_FALSE(FindStartSignature(data.data() + 6, 6)) << "a signature cut by the range end";
  EXPECT_FALSE(FindStartSignature(data.data(), 0));
  for (const auto& signature : StartSignatures) {
    const Bytes one(signature.bytes.begin(), signature.bytes.end());
    EXPECT_TRUE(FindStartSignature(one.data(), 4));
  }
  // The result is the position of the marker's FF, here 3, so a stream that includes its EOI ends
  // two bytes later.
  const Bytes end = {0xFF, 0xFF, 0xD8, 0xFF, 0xD9, 0xFF};
  EXPECT_EQ(FindEndOfImage(end.data(), 6), 3);
  EXPECT_FALSE(FindEndOfImage(end.data(), 4)) << "the D9 lies outside the range";
  EXPECT_FALSE(FindEndOfImage(end.data(), 1));
}

TEST(JpegHeader, WalkersFindTheScanDataAndFrameSize) {
  const Bytes jfif = test::EncodeJpeg(640, 480);
  const Bytes dqt = test::EncodeJpeg(300, 200, test::JpegHeader::None);
  const Bytes exif = test::ExifJpegWithThumbnail(test::EncodeJpeg(200, 100), kThumbnail);
  Bytes lowerJfif = jfif;
  std::copy_n("jfif", 4, lowerJfif.begin() + 6);
  // Steps from segment to segment after the SOI. The big-endian length counts itself but not the
  // two marker bytes, so a 16-byte APP0 at 2 leads to 20. The walk ends behind the SOS header,
  // where the scan data begins. It checks no bounds and needs an intact JPEG.
  const auto scanStart = [](const Bytes& jpeg) {
    std::size_t pos = 2;
    while (jpeg[pos + 1] != 0xDA) pos += 2 + ((jpeg[pos + 2] << 8) | jpeg[pos + 3]);
    return static_cast<std::int64_t>(pos + 2 + ((jpeg[pos + 2] << 8) | jpeg[pos + 3]));
  };
  struct Case {
    const char* name;
    Bytes data;
    // The length handed to the parser, which may be less than data holds: the last row passes 99
    // for a whole file.
    std::int64_t remaining;
    std::int64_t headerLength;
    std::uint32_t width, height;
  };
  const auto cases = std::to_array<Case>({
      {"JFIF", jfif, static_cast<std::int64_t>(jfif.size()), scanStart(jfif), 640, 480},
      {"DQT first", dqt, static_cast<std::int64_t>(dqt.size()), scanStart(dqt), 300, 200},
      {"Exif", exif, static_cast<std::int64_t>(exif.size()), scanStart(exif), 200, 100},
      {"lower-case jfif", lowerJfif, static_cast<std::int64_t>(lowerJfif.size()), 0, 0, 0},
      {"fewer than 100 bytes", jfif, 99, 0, 0, 0},
  });
  for (const Case& c : cases) {
    // For the Exif row the size must be the outer picture's 200x100, not the 160x120 of the
    // thumbnail nested in its header.
    const JpegHeaderInfo info = ParseJpegHeader(c.data.data(), c.remaining);
    EXPECT_EQ(info.headerLength, c.headerLength) << c.name;
    EXPECT_EQ(info.width, c.width) << c.name;
    EXPECT_EQ(info.height, c.height) << c.name;
    // The parser reports positions through headerLength alone; offset and length must stay 0.
    EXPECT_EQ(info.offset, 0) << c.name;
    EXPECT_EQ(info.length, 0) << c.name;
  }
  // A header cut anywhere stops every walker inside the data it was given.
  for (const Bytes* jpeg : {&jfif, &dqt, &exif}) {
    // Starts at 100 because shorter input is turned away before any walk, as the 99-byte row
    // shows.
    for (std::int64_t remaining = 100; remaining < scanStart(*jpeg); ++remaining) {
      const Bytes cut(jpeg->begin(), jpeg->begin() + remaining);  // exact size for ASan
      const JpegHeaderInfo info = ParseJpegHeader(cut.data(), remaining);
      // headerLength may point past the data by one segment, 2 marker bytes and a length of up to
      // 0xFFFF, because a length can be read whose segment is cut off. Callers must not take it as
      // lying inside the data.
      EXPECT_LE(info.headerLength, remaining + 0xFFFF + 2) << remaining;
    }
  }
}

TEST(JpegRepair, ChoosesAmongIntactEmbeddedStreams) {
  const Bytes preview =
      test::EncodeJpeg(1920, 1080, test::JpegHeader::Jfif, test::Content::Smooth, 60, 3);
  const Bytes small640 =
      test::EncodeJpeg(640, 480, test::JpegHeader::Jfif, test::Content::Smooth, 50, 4);
  const Bytes small800 =
      test::EncodeJpeg(800, 600, test::JpegHeader::Jfif, test::Content::Smooth, 50, 5);
  const Bytes big800 =
      test::EncodeJpeg(800, 600, test::JpegHeader::Jfif, test::Content::Noisy, 95, 6);
  const Bytes largeA =
      test::EncodeJpeg(1000, 1000, test::JpegHeader::Jfif, test::Content::Smooth, 70, 8);
  const Bytes largeB0 =
      test::EncodeJpeg(1000, 1000, test::JpegHeader::Jfif, test::Content::Smooth, 70, 9);
  // Both streams get at least 16 bytes of padding and end up equally long, so only their order can
  // decide: the earlier one wins.
  const std::size_t equal = std::max(largeA.size(), largeB0.size()) + 16;
  const Bytes largeFirst = test::PadToLength(largeA, equal);
  const Bytes largeSecond = test::PadToLength(largeB0, equal);
  // Encoded sizes depend on the encoder, so these checks stop the test before a row loses its
  // meaning. 102400 bytes separates the two 800x600 rows: below it the flag keeps its 5, from
  // there on it becomes 0.
  ASSERT_LT(preview.size(), 102400u) << "the preview must win by size alone";
  ASSERT_LT(small800.size(), 102400u);
  ASSERT_GE(big800.size(), 102400u);
  ASSERT_LT(kThumbnail.size(), small640.size());

  struct Case {
    const char* name;
    Bytes data;
    Bytes expected;
    std::int32_t enlargeFlag;  // with 5 on entry, so that an untouched flag shows
  };
  const auto cases = std::to_array<Case>({
      {"thumbnail only", Camera({}), kThumbnail, 1},
      {"thumbnail and a large preview", Camera({preview}), preview, 0},
      {"640x480 and 800x600, both small", Camera({small640, small800}, small640), small800, 5},
      {"single 800x600 of 100 KiB or more", test::DamagedFollowedBy(kMain, {big800}), big800, 0},
      {"two large of equal length", Camera({largeFirst, largeSecond}), largeFirst, 0},
      {"a spoiled candidate is skipped", Camera({Spoiled(small800), small640}, Spoiled(kThumbnail)),
       small640, 1},
  });
  CJPGAnalyzer analyzer;
  for (const Case& c : cases) {
    // The outer picture must fail its own decode, or the row would say nothing about the choice
    // among embedded streams.
    ASSERT_TRUE(DecodeFails(c.data.data(), static_cast<std::uint32_t>(c.data.size()))) << c.name;
    const Repaired r = Repair(analyzer, c.data, 1, 5);
    ASSERT_TRUE(r.ok) << c.name;
    EXPECT_EQ(r.output, c.expected) << c.name;
    EXPECT_EQ(r.enlargeFlag, c.enlargeFlag) << c.name;
  }
}

// Whatever the reason for the failure, the flag, the size and the first output byte must be as
// they were on entry.
TEST(JpegRepair, FindsNothingToRecover) {
  CJPGAnalyzer analyzer;
  const Bytes camera = Camera({});
  // Holds no embedded stream, so the picture's own SOI must not count as a candidate.
  const Bytes ownStartOnly = test::DamagedFollowedBy(kMain, {});
  for (const auto& [name, data] : std::to_array<std::pair<const char*, Bytes>>({
           {"99 bytes", Bytes(camera.begin(), camera.begin() + 99)},
           {"only the picture's own start", ownStartOnly},
           {"only a spoiled candidate", Camera({}, Spoiled(kThumbnail))},
           {"the candidate's EOI is missing", Bytes(camera.begin(), camera.begin() + 400)},
       })) {
    const Repaired r = Repair(analyzer, data, 1, 5, 1 << 20);
    EXPECT_FALSE(r.ok) << name;
    EXPECT_EQ(r.enlargeFlag, 5) << name;
    EXPECT_EQ(r.outputSize, 1 << 20) << name;
    EXPECT_EQ(r.output[0], 0xEE) << name;
  }
}

TEST(JpegRepair, OutputCapacityBoundsTheCopy) {
  CJPGAnalyzer analyzer;
  const Bytes data = Camera({});
  const auto exact = static_cast<std::int64_t>(kThumbnail.size());
  const Repaired tooSmall = Repair(analyzer, data, 1, 1, exact);
  EXPECT_FALSE(tooSmall.ok) << "a result exactly as long as the capacity is refused";
  EXPECT_EQ(tooSmall.outputSize, exact);
  // Nothing at all is written on refusal, not even a partial copy.
  EXPECT_EQ(std::count(tooSmall.output.begin(), tooSmall.output.end(), 0xEE),
            static_cast<long>(tooSmall.output.size()));
  const Repaired fits = Repair(analyzer, data, 1, 1, exact + 1);
  EXPECT_TRUE(fits.ok);
  EXPECT_EQ(fits.output, kThumbnail);
}

TEST(JpegRepair, QuickSearchExaminesOneCandidateInTheFirst2MiB) {
  CJPGAnalyzer analyzer;
  // The first candidate has a start and an end but does not decode. The full search moves on to
  // the intact copy behind it; the quick one stops there.
  const Bytes spoiledFirst = Camera({kThumbnail}, Spoiled(kThumbnail));
  EXPECT_TRUE(Repair(analyzer, spoiledFirst, 1).ok);
  EXPECT_FALSE(Repair(analyzer, spoiledFirst, 0).ok)
      << "only the spoiled first candidate is examined";

  Bytes far = test::DamagedFollowedBy(kMain, {});
  // The thumbnail starts 100 bytes before the 2 MiB mark, so its signature is within the quick
  // search's range but its end is not.
  far.resize(0x200000 - 100, 0x00);
  far.insert(far.end(), kThumbnail.begin(), kThumbnail.end());
  EXPECT_FALSE(Repair(analyzer, far, 0).ok) << "the candidate reaches past 2 MiB";
  const Repaired full = Repair(analyzer, far, 1);
  EXPECT_TRUE(full.ok);
  EXPECT_EQ(full.output, kThumbnail);

  const Repaired quick = Repair(analyzer, Camera({}), 0);
  EXPECT_TRUE(quick.ok);
  EXPECT_EQ(quick.output, kThumbnail);
}

TEST(JpegRepair, FullSearchExaminesSixtyCandidates) {
  const Bytes tiny = test::EncodeJpeg(16, 16);
  std::vector<Bytes> candidates;
  // Each candidate is one byte longer than the one before, so the longest examined wins and its
  // index reveals the limit: 59 means sixty were tried, and a limit of 61 would return the last.
  for (std::size_t i = 0; i < 61; ++i)
    candidates.push_back(test::PadToLength(tiny, tiny.size() + 8 + i));
  CJPGAnalyzer analyzer;
  const Repaired r = Repair(analyzer, test::DamagedFollowedBy(kMain, candidates));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.output, candidates[59]) << "the 61st, the longest, is never examined";
}

// The header walk gives a length of 0 for lower-case jfif, so the candidate's end has to come from
// the search for an EOI. The thumbnail's first EOI is its real end, and it is returned whole.
TEST(JpegRepair, LowerCaseJfifCandidateIsCutAtItsFirstEoi) {
  Bytes lower = kThumbnail;
  std::copy_n("jfif", 4, lower.begin() + 6);
  // The decoder has to accept the altered identifier, or the candidate would be dropped before its
  // cut could be checked.
  ASSERT_FALSE(DecodeFails(lower.data(), static_cast<std::uint32_t>(lower.size())));
  CJPGAnalyzer analyzer;
  const Repaired r = Repair(analyzer, test::DamagedFollowedBy(kMain, {lower}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.output, lower);
}

}  // namespace
}  // namespace kz
