// A second frame header after the first scan, declaring more components than the first: the
// decoder keeps the frame it set up, so nothing may count components from the second one.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "enhance/damage.h"
#include "enhance/enlarge.h"
#include "enhance/similarity.h"
#include "fixtures.h"

namespace kz::enhance {
namespace {

using testing::Bytes;

// The second SOS marker of jpeg (the end of the first scan's data).
std::size_t SecondScan(const Bytes& jpeg) {
  const std::size_t first = testing::ScanDataStart(jpeg);
  for (std::size_t i = first; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) return i;
  ADD_FAILURE() << "one scan only";
  return jpeg.size();
}

// SOF2 of a 16x16 picture with `components` components, each sampled 1x1 with table 0.
Bytes ProgressiveFrameHeader(int components) {
  const int length = 8 + 3 * components;
  Bytes segment = {0xFF,
                   0xC2,
                   static_cast<std::uint8_t>(length >> 8),
                   static_cast<std::uint8_t>(length),
                   8,
                   0,
                   16,
                   0,
                   16,
                   static_cast<std::uint8_t>(components)};
  for (int c = 0; c < components; ++c)
    segment.insert(segment.end(), {static_cast<std::uint8_t>(c + 1), 0x11, 0});
  return segment;
}

TEST(SecondFrameHeader, ComponentsOfALaterFrameAreNotCounted) {
  const Bytes intact =
      testing::EncodeFixture(testing::MakeScene(16, 16, 3, 3), {.progressive = true});
  for (const int components : {1, 4, 33, 40, 255}) {
    SCOPED_TRACE(components);
    Bytes hostile = intact;
    const std::size_t at = SecondScan(hostile);
    const Bytes frame = ProgressiveFrameHeader(components);
    hostile.insert(hostile.begin() + static_cast<long>(at), frame.begin(), frame.end());
    // The library refuses the second frame: the picture is damaged from its first row on.
    EXPECT_EQ(RateDamage(hostile.data(), hostile.size()), 100);
    std::array<std::uint8_t, 1 << 16> target{};
    EnlargeJpeg(hostile.data(), hostile.size(), target.data(), target.size());
    (void)ScoreSimilarity(hostile.data(), hostile.size(), intact.data(), intact.size());
  }
}

}  // namespace
}  // namespace kz::enhance
