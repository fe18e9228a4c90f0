#include <gtest/gtest.h>

#include <array>

#include "analyzers/jpeg_decode.h"
#include "analyzers/jpg_analyzer.h"
#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;

Bytes Cut(const Bytes& bytes, std::size_t keep) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(keep));
}

Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
  bytes[at] = value;
  return bytes;
}

// Bytes slipped in before the EOI marker, more than the decoder reads ahead: the library warns
// about extraneous data.
Bytes WithExtraneousBytesBeforeEoi(const Bytes& jpeg) {
  Bytes result(jpeg.begin(), jpeg.end() - 2);
  result.resize(result.size() + 32, 0x00);
  result.insert(result.end(), {0xFF, 0xD9});
  return result;
}

const Bytes kJfif = test::EncodeJpeg(64, 48);
const Bytes kNoJfif = test::EncodeJpeg(64, 48, test::JpegHeader::None);  // starts FF D8 FF DB

TEST(DecodeFails, EveryWarningAndErrorIsDamage) {
  struct Case {
    const char* name;
    Bytes data;
    bool fails;
  };
  const auto cases = std::to_array<Case>({
      {"intact", kJfif, false},
      {"intact without JFIF segment", kNoJfif, false},
      {"cut before EOI", Cut(kJfif, kJfif.size() - 2), true},
      {"cut in the middle", Cut(kJfif, kJfif.size() / 2), true},
      {"unknown JFIF revision (major 2)", WithByte(kJfif, 11, 2), true},
      {"extraneous bytes before EOI", WithExtraneousBytesBeforeEoi(kJfif), true},
      {"header only", Cut(kJfif, 20), true},
      {"not a JPEG", Bytes(100, 0x42), true},
      {"empty", Bytes{}, true},
  });
  for (const Case& c : cases) {
    EXPECT_EQ(DecodeFails(c.data.data(), static_cast<std::uint32_t>(c.data.size())), c.fails)
        << c.name;
  }
}

TEST(JpegCheck, ExaminesOnlyJfifAndExifHeaders) {
  const Bytes damaged = Cut(kJfif, kJfif.size() / 2);
  Bytes comment = damaged;  // FF D8 FF FE: a comment first
  comment[3] = 0xFE;
  Bytes lowerExif = damaged;  // FF D8 FF E1 with "exif" at 6
  lowerExif[3] = 0xE1;
  std::copy_n("exif", 4, lowerExif.begin() + 6);
  Bytes dqtWithJfif = damaged;  // FF D8 FF DB examined only when 6..9 read JFIF or Exif
  dqtWithJfif[3] = 0xDB;
  struct Case {
    const char* name;
    Bytes data;
    bool intact;
  };
  const auto cases = std::to_array<Case>({
      {"9 bytes, APP0 start", Cut(damaged, 9), true},
      {"comment first, however damaged", comment, true},
      {"DQT first, no identifier", Cut(kNoJfif, kNoJfif.size() / 2), true},
      {"DQT first, JFIF at 6", dqtWithJfif, false},
      {"lower-case exif", lowerExif, false},
      {"cut short", damaged, false},
      {"unknown JFIF revision", WithByte(kJfif, 11, 2), false},
      {"intact", kJfif, true},
  });
  CJPGAnalyzer analyzer;
  for (const Case& c : cases) {
    for (const bool preview : {false, true}) {
      analyzer.previewMode = preview;
      // Without tolerance services a failed decode is damage in either mode.
      EXPECT_EQ(analyzer.CheckData(c.data.data(), static_cast<std::int64_t>(c.data.size())),
                c.intact)
          << c.name << ", previewMode " << preview;
    }
  }
}

}  // namespace
}  // namespace kz
