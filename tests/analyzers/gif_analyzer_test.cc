/*
 * Pins down how CGIFAnalyzer and ScanGifBlocks treat whole, cut and corrupted GIFs. Inputs are
 * glued together from fixture blocks and the expected results from the same pieces, so a repair is
 * compared byte for byte. The table test sends each row through CheckData and then RepairData; the
 * later tests cover the diagnostic lines, the output capacity and the two modes of the block walk.
 * A true verdict means only that no damage was reported: several rows with that verdict cannot be
 * repaired.
 */
#include "analyzers/gif_analyzer.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "analyzers/gif_walk.h"
#include "analyzers/image_kind.h"
#include "diagnostics.h"
#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;
using test::Concat;

// 0x30d is 781: 6 signature bytes, 7 of screen descriptor and 256 * 3 of colour table. The offsets
// expected in the diagnostics test start from it.
const Bytes kHeader = test::GifHeader(true, 8);  // 256-entry global table: first block at 0x30d
const Bytes kFrame = Concat({test::GifGraphicControl(), test::GifImage(10)});
const Bytes kStill = Concat({kHeader, kFrame, test::kGifTrailer});

Bytes Zeros(std::size_t n) {
  return Bytes(n, 0);
}
// n must not exceed bytes.size(), since the end iterator is not checked.
Bytes Prefix(const Bytes& bytes, std::size_t n) {
  return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n));
}
Bytes WithTrailer(const Bytes& bytes) {
  return Concat({bytes, test::kGifTrailer});
}

// output is empty when ok is false; enlargeFlag is carried back in either case.
struct RepairResult {
  bool ok;
  Bytes output;
  std::int32_t enlargeFlag;
};

// The analyzer is told the full capacity, but the buffer behind it stops at 1 MiB (1 << 20), so
// use this only with data whose result fits in that.
RepairResult Repair(CGIFAnalyzer& analyzer, const Bytes& data,
                    std::int64_t capacity = ImageBufferSize) {
  Bytes output(static_cast<std::size_t>(std::min<std::int64_t>(capacity, 1 << 20)), 0xEE);
  std::int64_t size = capacity;
  // Starts at 1, so a 0 afterwards must have been written by the repair.
  std::int32_t enlarge = 1;
  const bool ok = analyzer.RepairData(data.data(), static_cast<std::int64_t>(data.size()),
                                      output.data(), &size, &enlarge, 1);
  // size goes in as the capacity and comes back as the length of the result.
  if (ok) output.resize(static_cast<std::size_t>(size));
  return {ok, ok ? output : Bytes{}, enlarge};
}

// Every row: the data, the check's verdict, and what the repair returns (nullopt: it fails).
struct Case {
  const char* name;
  Bytes data;
  bool intact;
  std::optional<Bytes> repaired;
};

// When a later frame precedes the bad spot, the repair drops it even if it is whole: three frames
// and a bad byte come back as two frames and a new trailer. A lone image is kept. Two whole frames
// without a trailer lose the second one too, although the check calls them intact.
TEST(GifAnalyzer, VerdictsAndCuts) {
  const Bytes animationStart = Concat({kHeader, test::GifApplication(), kFrame, kFrame});
  const Bytes noTable = Concat({test::GifHeader(true, 0), kFrame, test::kGifTrailer});
  const Bytes oddControl = [] {
    Bytes control = test::GifGraphicControl();
    control[2] = 0x07;  // a block-size byte that is not 4 changes nothing
    return Concat({kHeader, control, test::GifImage(3), test::kGifTrailer});
  }();
  const Bytes twoFrames = Concat({kHeader, kFrame, kFrame});
  // Zeros behind the trailer pass the check only as a long enough run (16 do, 8 do not) with the
  // trailer beyond 95 % of the data. The repair cuts them off in either case.
  const auto cases = std::to_array<Case>({
      {"intact still", kStill, true, kStill},
      {"GIF87a", Concat({test::GifHeader(false, 8), kFrame, test::kGifTrailer}), true,
       Concat({test::GifHeader(false, 8), kFrame, test::kGifTrailer})},
      {"16 zero bytes after the trailer, beyond 95 %", Concat({kStill, Zeros(16)}), true,
       WithTrailer(kStill)},
      {"exactly 8 zero bytes after the trailer", Concat({kStill, Zeros(8)}), false,
       WithTrailer(kStill)},
      {"zero run puts the trailer before 95 %", Concat({noTable, Zeros(100)}), false,
       WithTrailer(noTable)},
      {"zero run not after a trailer", Concat({kHeader, kFrame, Zeros(16)}), false,
       WithTrailer(Concat({kHeader, kFrame}))},
      {"version 88a",
       Concat({Bytes{'G', 'I', 'F', '8', '8', 'a'}, Bytes(kStill.begin() + 6, kStill.end())}), true,
       std::nullopt},
      {"lower-case signature",
       Concat({Bytes{'g', 'i', 'f', '8', '9', 'a'}, Bytes(kStill.begin() + 6, kStill.end())}), true,
       std::nullopt},
      {"shorter than a signature", Bytes{'G', 'I', 'F', '8', '9'}, true, std::nullopt},
      {"third frame followed by a byte that starts no block",
       Concat({animationStart, kFrame, Bytes{0x99, 1, 2, 3}}), false, WithTrailer(animationStart)},
      {"only image followed by a bad byte", Concat({kHeader, kFrame, Bytes{0x99}}), false,
       WithTrailer(Concat({kHeader, kFrame}))},
      {"unknown extension label after the first image",
       Concat({kHeader, kFrame, Bytes{0x21, 0x02, 0x00}, kFrame, test::kGifTrailer}), false,
       WithTrailer(Concat({kHeader, kFrame}))},
      {"extension introducer as the last byte", Concat({kHeader, kFrame, Bytes{0x21}}), false,
       WithTrailer(Concat({kHeader, kFrame}))},
      {"two frames, no trailer", twoFrames, true, WithTrailer(Concat({kHeader, kFrame}))},
      {"one image, no trailer", Concat({kHeader, kFrame}), true, Concat({kHeader, kFrame})},
      {"cut inside the second image's sub-blocks", Prefix(twoFrames, twoFrames.size() - 5), true,
       WithTrailer(Concat({kHeader, kFrame}))},
      {"cut inside the header", Prefix(kStill, 9), true, std::nullopt},
      {"cut inside the global colour table", Prefix(kStill, 400), true, std::nullopt},
      {"only image cut short", Prefix(kStill, kStill.size() - 6), true, std::nullopt},
      {"graphic control extension with block size 7", oddControl, true, oddControl},
      {"trailer, then more blocks", Concat({kStill, kFrame, test::kGifTrailer}), true,
       Concat({kStill, kFrame, test::kGifTrailer})},
  });
  test::Diagnostics diagnostics;
  // One analyzer serves all rows, so state left over from an earlier row could show up as a wrong
  // verdict.
  CGIFAnalyzer analyzer(diagnostics.stream());
  for (const Case& c : cases) {
    const auto length = static_cast<std::int64_t>(c.data.size());
    EXPECT_EQ(analyzer.CheckData(c.data.data(), length), c.intact) << c.name;
    const RepairResult result = Repair(analyzer, c.data);
    EXPECT_EQ(result.ok, c.repaired.has_value()) << c.name;
    // EXPECT_EQ does not end the row, so an unexpected success must not reach the dereference of
    // an empty optional.
    if (result.ok && c.repaired) {
      EXPECT_EQ(result.output, *c.repaired) << c.name;
      EXPECT_EQ(result.enlargeFlag, 0) << c.name;
    }
    if (!result.ok) {
      EXPECT_EQ(result.enlargeFlag, 1) << c.name << ": flag written on failure";
    }
  }
}

TEST(GifAnalyzer, DiagnosticLinesNameEveryBlockButTheTrailer) {
  // Two introducer bytes, a size byte with its 12 data bytes, a 3-byte text sub-block and the
  // terminator make 19 bytes, printed as 13 in hexadecimal.
  const Bytes plainText = {0x21, 0x01, 0x0C, 0, 0, 0,    0,   0,   0,   0,
                           0,    0,    0,    0, 0, 0x02, 'h', 'i', 0x00};
  const Bytes data = Concat({kHeader, test::GifApplication(), test::GifComment("abc"), plainText,
                             test::GifGraphicControl(), test::GifImage(300, 2), test::kGifTrailer});
  test::Diagnostics diagnostics;
  CGIFAnalyzer analyzer(diagnostics.stream());
  ASSERT_TRUE(analyzer.CheckData(data.data(), static_cast<std::int64_t>(data.size())));
  // Offsets and sizes are hexadecimal, and each block starts where the one before ends: 30d + 13 =
  // 320, 320 + 7 = 327. The image's 326 bytes appear as 146.
  const std::vector<std::string> expected = {
      "offset:30d size:13 block:ApplicationExtension\n",
      "offset:320 size:7 block:CommentExtension\n",
      "offset:327 size:13 block:PlainTextExtension\n",
      "offset:33a size:8 block:graphic control extension\n",
      // descriptor 10 + local table 12 + code size 1 + (1 + 255) + (1 + 45) + terminator 1
      "offset:342 size:146 block:image data\n",
  };
  // The same list is expected again after the repair, so this call has to leave no lines behind.
  EXPECT_EQ(diagnostics.TakeLines(), expected);
  std::int64_t size = ImageBufferSize;
  std::int32_t enlarge = 1;
  // One byte more than the input leaves room for an appended trailer.
  Bytes output(data.size() + 1);
  ASSERT_TRUE(analyzer.RepairData(data.data(), static_cast<std::int64_t>(data.size()),
                                  output.data(), &size, &enlarge, 1));
  EXPECT_EQ(diagnostics.TakeLines(), expected) << "the repair walk prints the same lines";
}

TEST(GifAnalyzer, RepairNeverWritesBeyondTheCapacity) {
  const Bytes damaged = Concat({kHeader, kFrame, Bytes{0x99}});
  // The trailer takes the place of the bad byte, so the result is exactly as long as the damaged
  // input.
  const std::size_t needed = kHeader.size() + kFrame.size() + 1;
  CGIFAnalyzer analyzer(nullptr);
  for (const std::size_t capacity : {needed - 1, needed}) {
    // The spare bytes keep their 0xEE unless something writes past the capacity: 9 of them are
    // watched in the first round, 8 in the second.
    Bytes output(needed + 8, 0xEE);
    std::int64_t size = static_cast<std::int64_t>(capacity);
    std::int32_t enlarge = 1;
    const bool ok = analyzer.RepairData(damaged.data(), static_cast<std::int64_t>(damaged.size()),
                                        output.data(), &size, &enlarge, 1);
    EXPECT_EQ(ok, capacity == needed) << capacity;
    for (std::size_t i = capacity; i < output.size(); ++i)
      ASSERT_EQ(output[i], 0xEE) << "byte " << i << " written beyond a capacity of " << capacity;
    // A refused repair leaves size at the capacity, not at the length it would have needed.
    if (!ok) {
      EXPECT_EQ(size, static_cast<std::int64_t>(capacity));
    }
  }
}

// Without repair mode the walk returns the offset of the byte that starts no block, here the last
// one. In repair mode it returns the end of the first frame, because the second, though whole, is
// the last before the damage.
TEST(GifWalk, RepairModeReturnsTheEndOfTheLastCompleteStretch) {
  const Bytes data = Concat({kHeader, kFrame, kFrame, Bytes{0x99}});
  bool damaged = false;
  const auto length = static_cast<std::int64_t>(data.size());
  EXPECT_EQ(ScanGifBlocks(data.data(), length, &damaged, false, nullptr),
            static_cast<std::int32_t>(data.size() - 1));
  EXPECT_TRUE(damaged);
  EXPECT_EQ(ScanGifBlocks(data.data(), length, &damaged, true, nullptr),
            static_cast<std::int32_t>(kHeader.size() + kFrame.size()));
}

}  // namespace
}  // namespace kz
