#include "enhance/block_evidence.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "enhance/jpeg_reader.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

DecodeResult ReadBlocks(const Bytes& b) {
  return DecodeJpeg(b.data(), b.size(), DecodeOptions{.want_blocks = true});
}

// The bound holds for every block a real encoder can write, at every quality and sampling: an
// intact picture never has an impossible block.
TEST(BlockEvidenceTest, RealBlocksStayWithinTheBound) {
  for (const char kind : {'c', 'w', 'b', 'n'}) {
    for (const int quality : {100, 92, 75, 50, 10}) {
      for (const int channels : {1, 3}) {
        for (const bool subsample : {true, false}) {
          const Bytes jpeg = testing::EncodeFixture(testing::Extreme(64, 48, channels, kind),
                                                    {.quality = quality, .subsample = subsample});
          const DecodeResult r = ReadBlocks(jpeg);
          ASSERT_TRUE(r.decoded);
          EXPECT_EQ(FirstImpossibleRow(r.blocks), -1)
              << kind << " q" << quality << " channels " << channels << " subsample " << subsample;
        }
      }
    }
  }
  const Bytes scene = testing::EncodeFixture(testing::MakeScene(320, 240, 3, 5), {});
  EXPECT_EQ(FirstImpossibleRow(ReadBlocks(scene).blocks), -1);
}

// A block beyond the bound names the top row of its block in the picture's own rows, whatever
// the component's sampling; the first such row of any component counts.
TEST(BlockEvidenceTest, AnImpossibleBlockNamesItsRow) {
  const Bytes colour = testing::EncodeFixture(testing::MakeScene(160, 128, 3, 6), {});
  const Bytes grey = testing::EncodeFixture(testing::MakeScene(160, 128, 1, 6), {});
  struct Case {
    const char* name;
    const Bytes* jpeg;
    std::vector<std::pair<int, int>> blocks;  // component, block row
    int row;
  };
  const std::vector<Case> cases = {
      {"luma of 4:2:0", &colour, {{0, 5}}, 40},
      {"chroma of 4:2:0 (one block spans 16 rows)", &colour, {{2, 3}}, 48},
      {"the earlier of two components", &colour, {{0, 9}, {1, 2}}, 32},
      {"grey", &grey, {{0, 7}}, 56},
  };
  for (const Case& c : cases) {
    DecodeResult r = ReadBlocks(*c.jpeg);
    ASSERT_TRUE(r.decoded) << c.name;
    for (const auto& [component, block_row] : c.blocks) {
      BlockGrid& g = r.blocks[static_cast<std::size_t>(component)];
      g.norm[static_cast<std::size_t>(block_row) * g.width + g.width / 2] = 1e6f;
    }
    EXPECT_EQ(FirstImpossibleRow(r.blocks), c.row) << c.name;
  }
  // A component that no scan reached has no table to judge its blocks by.
  DecodeResult r = ReadBlocks(colour);
  r.blocks[0].norm[0] = 1e6f;
  r.blocks[0].quant.fill(0);
  EXPECT_EQ(FirstImpossibleRow(r.blocks), -1);
  EXPECT_EQ(FirstImpossibleRow({}), -1);
}

// Reading the blocks names the same clean rows as decoding the pixels, and holds every block of
// every component of the scan; multi-scan files are not read that way.
TEST(BlockEvidenceTest, ReadingBlocksAgreesWithTheDecoder) {
  const Plane8 scene = testing::MakeScene(176, 144, 3, 7);
  const Bytes intact = testing::EncodeFixture(scene, {});
  const std::size_t data = testing::ScanDataStart(intact);
  Bytes junk = intact;
  junk.insert(junk.end() - 2, {0x12, 0x34, 0x56});
  struct Case {
    const char* name;
    Bytes bytes;
  };
  const std::vector<Case> cases = {
      {"intact", intact},
      {"cut", Bytes(intact.begin(), intact.begin() + static_cast<long>(data + 900))},
      {"overwritten", testing::OverwriteScanByte(intact, 0.4, 0x5A)},
      {"a bad marker written in", testing::OverwriteScanByte(intact, 0.4, 0xFF)},
      {"junk before EOI", junk},
      {"restart markers", testing::EncodeFixture(scene, {.restart_rows = 1})},
      {"4:4:4", testing::EncodeFixture(scene, {.subsample = false})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodeResult pixels = DecodeJpeg(c.bytes.data(), c.bytes.size(),
                                           DecodeOptions{.scale_denom = 8, .read_to_end = true});
    const DecodeResult blocks = ReadBlocks(c.bytes);
    // What follows the scan (junk, a marker where none may be) never costs the blocks.
    ASSERT_TRUE(blocks.decoded);
    EXPECT_EQ(blocks.clean_rows, pixels.clean_rows);
    ASSERT_EQ(blocks.blocks.size(), 3u);
    const int h_max = blocks.blocks[0].h_samp;
    for (const BlockGrid& g : blocks.blocks) {
      EXPECT_EQ(g.width, (176 * g.h_samp / h_max + 7) / 8);
      EXPECT_EQ(g.norm.size(), static_cast<std::size_t>(g.width) * g.height);
      EXPECT_NE(g.quant[0], 0);
    }
  }
  const Bytes progressive = testing::EncodeFixture(scene, {.progressive = true});
  const DecodeResult r = ReadBlocks(progressive);
  EXPECT_TRUE(r.header_ok);
  EXPECT_TRUE(r.multi_scan);
  EXPECT_FALSE(r.decoded);
  EXPECT_TRUE(r.blocks.empty());
}

}  // namespace
}  // namespace kz::enhance
