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

// The range of each channel over the pixels taken.
class ColourRange {
 public:
  explicit ColourRange(const Plane8& p) : p_(p), channels_(std::min(p.channels, 4)) {}

  void Take(int x, int y) {
    const std::uint8_t* px =
        p_.pixels.data() + (static_cast<std::size_t>(y) * p_.width + x) * p_.channels;
    for (int c = 0; c < channels_; ++c) {
      lo_[c] = std::min<int>(lo_[c], px[c]);
      hi_[c] = std::max<int>(hi_[c], px[c]);
    }
  }
  // Lines along the bars: rows for letterbox bars, columns for pillarbox ones.
  void TakeLine(int line, bool rows) {
    const int length = rows ? p_.width : p_.height;
    for (int i = 0; i < length; ++i) rows ? Take(i, line) : Take(line, i);
  }
  bool OneColour() const {
    for (int c = 0; c < channels_; ++c) {
      if (hi_[c] - lo_[c] > 2 * kBarTolerance) return false;
    }
    return true;
  }

 private:
  const Plane8& p_;
  int channels_;
  std::array<int, 4> lo_{255, 255, 255, 255};
  std::array<int, 4> hi_{};
};

// Whether the bars' lines that lie whole on both sides, less the line next to the scene (which
// the scene's blocks ring into), are all of one colour.
bool HasBars(const Plane8& p, double excess, bool rows) {
  const int lines = rows ? p.height : p.width;
  const int bar = static_cast<int>(std::floor(excess / 2.0)) - 1;
  if (bar < 1) return false;
  ColourRange range(p);
  for (int i = 0; i < bar; ++i) {
    range.TakeLine(i, rows);
    range.TakeLine(lines - 1 - i, rows);
  }
  return range.OneColour();
}

double LineLevel(const Plane8& p, int line, bool rows) {
  const int length = rows ? p.width : p.height;
  double sum = 0.0;
  for (int i = 0; i < length; ++i) {
    const int x = rows ? i : line, y = rows ? line : i;
    const std::uint8_t* px =
        p.pixels.data() + (static_cast<std::size_t>(y) * p.width + x) * p.channels;
    for (int c = 0; c < p.channels; ++c) sum += px[c];
  }
  return sum / length;
}

// Where the scene starts past the first bar. Half the excess, unless that falls inside a line:
// then the line there tells, by how far its level lies from the bar's towards the scene's next
// line, whether it belongs to the bar, to the scene, or (a camera's resampled edge) to both.
double SceneStart(const Plane8& p, double excess, bool rows) {
  const double half = excess / 2.0;
  const int line = static_cast<int>(std::floor(half));
  if (line == half || line < 1 || line + 1 >= (rows ? p.height : p.width)) return half;
  const double bar = LineLevel(p, 0, rows), next = LineLevel(p, line + 1, rows);
  if (std::abs(next - bar) < 2.0 * kBarTolerance) return half;  // a scene as dark as the bar
  const double share = std::clamp((LineLevel(p, line, rows) - bar) / (next - bar), 0.0, 1.0);
  return line + 1.0 - share;
}

void AddPlacements(const Plane8& picture, double aspect, std::vector<PreviewPlacement>& out) {
  const double w = picture.width, h = picture.height;
  const SourceWindow whole{0.0, 0.0, w, h};
  if (std::abs(std::log((w / h) / aspect)) < kSameAspect) {
    out.push_back({picture, whole});
    return;
  }
  // The part of the main picture's aspect: letterboxed (rows of bars) or pillarboxed.
  const bool rows = w / h < aspect;
  const double cw = std::min(w, h * aspect), ch = std::min(h, w / aspect);
  const double excess = rows ? h - ch : w - cw;
  if (HasBars(picture, excess, rows)) {
    const double start = SceneStart(picture, excess, rows);
    out.push_back(
        {picture, rows ? SourceWindow{0.0, start, cw, ch} : SourceWindow{start, 0.0, cw, ch}});
    out.push_back({picture, whole});
  } else {
    // Without bars the picture was squashed whole, as some cameras do, or cropped.
    out.push_back({picture, whole});
    out.push_back({picture, SourceWindow{(w - cw) / 2.0, (h - ch) / 2.0, cw, ch}});
  }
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
