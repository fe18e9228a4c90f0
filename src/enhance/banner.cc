#include "enhance/banner.h"

#include <cstddef>
#include <cstdint>

namespace kz::enhance {
namespace {

// A banner's ground lies this near black or white; its text's ringing does not.
constexpr int kPinnedLevels = 16;
// At least this share of a banner row (in 1/16) lies on the ground: the text, its ringing and a
// compressed edge's blur take the rest.
constexpr int kGroundSixteenths = 8;

enum class Ground { kNone, kBlack, kWhite };

Ground RowGround(const Plane8& p, int y) {
  const std::uint8_t* at = p.pixels.data() + static_cast<std::size_t>(y) * p.width * p.channels;
  int black = 0, white = 0;
  for (int x = 0; x < p.width; ++x, at += p.channels) {
    black += *at < kPinnedLevels ? 1 : 0;
    white += *at > 255 - kPinnedLevels ? 1 : 0;
  }
  const int needed = (p.width * kGroundSixteenths + 15) / 16;
  return black >= needed ? Ground::kBlack : white >= needed ? Ground::kWhite : Ground::kNone;
}

}  // namespace

int BannerTop(const Plane8& picture) {
  const int h = picture.height;
  if (picture.width <= 0 || h <= 0 || picture.channels < 1) return h;
  const Ground ground = RowGround(picture, h - 1);
  if (ground == Ground::kNone) return h;
  // Rows are read only as far up as a banner may reach, and one more to tell a taller band.
  int top = h - 1;
  while (top > 0 && (h - top) * kMaxBannerShare <= h && RowGround(picture, top - 1) == ground) {
    --top;
  }
  return (h - top) * kMaxBannerShare > h ? h : top;
}

}  // namespace kz::enhance
