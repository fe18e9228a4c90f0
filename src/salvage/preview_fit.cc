#include "salvage/preview_fit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace kz::salvage {
namespace {

using enhance::Plane8;
using enhance::SourceWindow;

// Aspects this close count as equal: a thumbnail's size is rounded to whole pixels.
constexpr double kSameAspect = 0.02;
// Bars are one colour give or take the ringing a JPEG's blocks put into them.
constexpr int kBarTolerance = 12;

// Whether the pixels in [x0, x1) x [y0, y1) and the mirrored strip on the other side are all of
// one colour.
bool UniformStrips(const Plane8& p, int x0, int x1, int y0, int y1, bool horizontal_bars) {
  if (x0 >= x1 || y0 >= y1) return false;
  std::array<int, 4> lo{255, 255, 255, 255}, hi{};
  const int channels = std::min(p.channels, 4);
  const auto take = [&](int x, int y) {
    const std::uint8_t* px =
        p.pixels.data() + (static_cast<std::size_t>(y) * p.width + x) * p.channels;
    for (int c = 0; c < channels; ++c) {
      lo[c] = std::min<int>(lo[c], px[c]);
      hi[c] = std::max<int>(hi[c], px[c]);
    }
  };
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      take(x, y);
      if (horizontal_bars) {
        take(x, p.height - 1 - y);
      } else {
        take(p.width - 1 - x, y);
      }
    }
  }
  for (int c = 0; c < channels; ++c) {
    if (hi[c] - lo[c] > 2 * kBarTolerance) return false;
  }
  return true;
}

// The bars' part of the picture that lies whole on one side, less the row or column next to the
// scene, which the scene's blocks ring into.
bool HasBars(const Plane8& p, double content_width, double content_height) {
  if (content_height < p.height) {
    const int bar = static_cast<int>(std::floor((p.height - content_height) / 2.0)) - 1;
    return bar >= 1 && UniformStrips(p, 0, p.width, 0, bar, true);
  }
  const int bar = static_cast<int>(std::floor((p.width - content_width) / 2.0)) - 1;
  return bar >= 1 && UniformStrips(p, 0, bar, 0, p.height, false);
}

void AddPlacements(Plane8 picture, double aspect, std::vector<PreviewPlacement>& out) {
  const double w = picture.width, h = picture.height;
  const SourceWindow whole{0.0, 0.0, w, h};
  if (std::abs(std::log((w / h) / aspect)) < kSameAspect) {
    out.push_back({std::move(picture), whole});
    return;
  }
  // The centred part of the main picture's aspect.
  const double cw = std::min(w, h * aspect), ch = std::min(h, w / aspect);
  const SourceWindow centre{(w - cw) / 2.0, (h - ch) / 2.0, cw, ch};
  const bool bars = HasBars(picture, cw, ch);
  out.push_back({picture, bars ? centre : whole});
  out.push_back({std::move(picture), bars ? whole : centre});
}

}  // namespace

Plane8 QuarterTurn(const Plane8& p, int turns) {
  Plane8 out;
  out.width = p.height;
  out.height = p.width;
  out.channels = p.channels;
  out.pixels.resize(p.pixels.size());
  const int ch = p.channels;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      // Clockwise, (x, y) goes to (height - 1 - y, x); anticlockwise to (y, width - 1 - x).
      const int ox = turns > 0 ? p.height - 1 - y : y;
      const int oy = turns > 0 ? x : p.width - 1 - x;
      std::copy_n(p.pixels.data() + (static_cast<std::size_t>(y) * p.width + x) * ch, ch,
                  out.pixels.data() + (static_cast<std::size_t>(oy) * out.width + ox) * ch);
    }
  }
  return out;
}

std::vector<PreviewPlacement> PlacePreview(const Plane8& preview, int width, int height,
                                           int orientation) {
  std::vector<PreviewPlacement> out;
  if (preview.width <= 0 || preview.height <= 0 || width <= 0 || height <= 0) return out;
  const double aspect = static_cast<double>(width) / height;
  const double own = static_cast<double>(preview.width) / preview.height;
  const bool turned = std::abs(std::log(own * aspect)) < std::abs(std::log(own / aspect));
  if (!turned) {
    AddPlacements(preview, aspect, out);
    return out;
  }
  // A thumbnail stored upright for a picture a viewer turns: undo the viewer's turn. Orientation
  // 6 shows the stored picture turned clockwise, 8 anticlockwise; any other value says nothing,
  // and both ways are tried.
  const int first = orientation == 8 ? 1 : -1;
  AddPlacements(QuarterTurn(preview, first), aspect, out);
  AddPlacements(QuarterTurn(preview, -first), aspect, out);
  return out;
}

}  // namespace kz::salvage
