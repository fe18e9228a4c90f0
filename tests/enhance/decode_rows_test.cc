#include <gtest/gtest.h>

#include "enhance/jpeg_reader.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

DecodeResult Decode(const Bytes& b) {
  return DecodeJpeg(b.data(), b.size(), {.out_space = JCS_RGB});
}

// Where the damage starts (iMCU-row precision) and which rows still have a picture.
TEST(DecodeRowsTest, DamageRowAndCoarseRows) {
  const Plane8 scene = testing::MakeScene(160, 240, 3, 8);
  const Bytes sequential = testing::EncodeFixture(scene, {});
  const Bytes progressive = testing::EncodeFixture(scene, {.progressive = true});
  const std::size_t seq_data = testing::ScanDataStart(sequential);
  const std::size_t prog_data = testing::ScanDataStart(progressive);
  // The first scan of libjpeg's progressive script (every component's DC) ends at the next SOS.
  std::size_t first_scan_end = prog_data;
  while (!(progressive[first_scan_end] == 0xFF && progressive[first_scan_end + 1] == 0xDA)) {
    ++first_scan_end;
  }
  struct Case {
    const char* name;
    Bytes bytes;
    bool coarse_whole;  // every row has a picture
    bool damaged;
    bool progressive;
  };
  const auto cut = [](const Bytes& b, std::size_t end) {
    return Bytes(b.begin(), b.begin() + static_cast<long>(end));
  };
  const Case cases[] = {
      {"intact", sequential, true, false, false},
      {"sequential cut", cut(sequential, seq_data + (sequential.size() - seq_data) / 2), false,
       true, false},
      {"progressive cut in its DC scan", cut(progressive, (prog_data + first_scan_end) / 2), false,
       true, true},
      {"progressive cut in a later scan", cut(progressive, progressive.size() * 2 / 3), true, true,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult r = Decode(c.bytes);
    ASSERT_TRUE(r.header_ok);
    EXPECT_EQ(r.damage_row < r.height, c.damaged);
    EXPECT_TRUE(r.damage_row % 16 == 0 || r.damage_row == r.height) << r.damage_row;
    EXPECT_GE(r.coarse_rows, r.clean_rows);
    if (c.coarse_whole) {
      EXPECT_EQ(r.coarse_rows, r.height);
    } else {
      // A sequential file's rows with a picture are its clean rows (4:2:0 gives up the last row
      // above the damage); a DC pass cut short gives the rows above its damage.
      EXPECT_EQ(r.coarse_rows, c.progressive ? r.damage_row : r.clean_rows);
      if (!c.progressive) {
        EXPECT_GE(r.clean_rows, r.damage_row - 1);
      }
      EXPECT_GT(r.coarse_rows, 0);
      EXPECT_LT(r.coarse_rows, r.height);
    }
    if (c.damaged) {
      EXPECT_LT(r.clean_rows, r.height);
    }
  }
}

}  // namespace
}  // namespace kz::enhance
