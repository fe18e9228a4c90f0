// Similarity of a damaged picture and a candidate preview.
//
// Both are decoded to grayscale, the input only down to its first damaged row (and at a reduced
// DCT scale when it is large), and the same area of the scene is averaged over a 16 x 16 grid in
// each. The grids are compared by their zero-mean normalised correlation, which ignores the
// brightness and contrast changes an encoder's preview may have. Two flat grids (no detail to
// correlate) are alike when their mean grey levels are close.
//
// Finding "the same area": camera previews have a fixed size (often 160 x 120, 4:3) whatever
// the picture's shape. A 3:2 picture then gets black bars above and below (letterboxing), or the
// preview is a centre crop, or it is simply stretched. Uniform bars are trimmed first; if the
// shapes still differ, both the stretched and the centre-cropped reading are scored and the
// better one counts. The input's clean share then cuts both areas at the same scene height.
//
// Threshold: 0.85, set in the gap between the lowest correlation of a corpus photo, whole or cut
// at 90 or 75 % of its bytes, with its own thumbnail (0.976) and the highest with another photo's
// thumbnail (0.659); scripts/measure_enhance.sh prints these figures.
#include "enhance/similarity.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "enhance/jpeg_reader.h"

namespace kz::enhance {
namespace {

// The input must keep at least this share of its rows clean to be judged at all.
constexpr double kMinCleanShare = 0.10;
// Below this standard deviation (grey levels) a grid has no detail to correlate.
constexpr double kFlatDeviation = 2.0;
constexpr double kFlatMeanTolerance = 12.0;
// Shapes this close are taken to cover the same scene without bars or crop.
constexpr double kAspectTolerance = 0.04;

using Grid = std::array<double, kGridSize * kGridSize>;

struct Rect {
  double x0, y0, x1, y1;
};

// Decodes at the largest DCT scale that still leaves about 96 rows and columns.
DecodeResult DecodeGray(const std::uint8_t* data, std::size_t length, bool stop_at_damage) {
  const DecodeResult header = DecodeJpeg(data, length, DecodeOptions{.header_only = true});
  if (!header.header_ok) return header;
  int denom = 8;
  while (denom > 1 && std::min(header.width, header.height) / denom < 96) denom /= 2;
  return DecodeJpeg(data, length,
                    DecodeOptions{.out_space = JCS_GRAYSCALE,
                                  .scale_denom = denom,
                                  .stop_at_damage = stop_at_damage,
                                  .want_pixels = true});
}

// Mean of plane over rect (pixel coordinates, fractional edges weighted by their overlap).
Grid SampleGrid(const Plane8& plane, const Rect& rect) {
  Grid grid{};
  const double cell_w = (rect.x1 - rect.x0) / kGridSize;
  const double cell_h = (rect.y1 - rect.y0) / kGridSize;
  for (int gy = 0; gy < kGridSize; ++gy) {
    const double y0 = rect.y0 + gy * cell_h, y1 = y0 + cell_h;
    for (int gx = 0; gx < kGridSize; ++gx) {
      const double x0 = rect.x0 + gx * cell_w, x1 = x0 + cell_w;
      double sum = 0.0, area = 0.0;
      const int ya = std::max(0, static_cast<int>(std::floor(y0)));
      const int yb = std::min(plane.height, static_cast<int>(std::ceil(y1)));
      const int xa = std::max(0, static_cast<int>(std::floor(x0)));
      const int xb = std::min(plane.width, static_cast<int>(std::ceil(x1)));
      for (int y = ya; y < yb; ++y) {
        const double wy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
        if (wy <= 0) continue;
        const std::uint8_t* row = plane.pixels.data() + static_cast<std::size_t>(y) * plane.width;
        for (int x = xa; x < xb; ++x) {
          const double wx = std::min<double>(x + 1, x1) - std::max<double>(x, x0);
          if (wx <= 0) continue;
          sum += wx * wy * row[x];
          area += wx * wy;
        }
      }
      grid[gy * kGridSize + gx] = area > 0 ? sum / area : 0.0;
    }
  }
  return grid;
}

void MeanAndDeviation(const Grid& grid, double& mean, double& deviation) {
  mean = 0.0;
  for (double v : grid) mean += v;
  mean /= grid.size();
  double var = 0.0;
  for (double v : grid) var += (v - mean) * (v - mean);
  deviation = std::sqrt(var / grid.size());
}

double Compare(const Grid& a, const Grid& b) {
  double mean_a, dev_a, mean_b, dev_b;
  MeanAndDeviation(a, mean_a, dev_a);
  MeanAndDeviation(b, mean_b, dev_b);
  if (dev_a < kFlatDeviation || dev_b < kFlatDeviation) {
    const bool both_flat = dev_a < kFlatDeviation && dev_b < kFlatDeviation;
    return both_flat && std::abs(mean_a - mean_b) <= kFlatMeanTolerance ? 1.0 : 0.0;
  }
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - mean_a) * (b[i] - mean_b);
  return sum / (a.size() * dev_a * dev_b);
}

// A row or column of a letterbox bar: flat and dark.
bool IsBar(const Plane8& plane, int start, int step, int count) {
  double sum = 0.0, sum_sq = 0.0;
  for (int i = 0; i < count; ++i) {
    const double v =
        plane.pixels[static_cast<std::size_t>(start) + static_cast<std::size_t>(i) * step];
    sum += v;
    sum_sq += v * v;
  }
  const double mean = sum / count;
  return mean <= 40.0 && sum_sq / count - mean * mean <= 16.0;
}

// The candidate's area without uniform bars on the sides where its shape asks for them.
Rect TrimBars(const Plane8& plane, double input_aspect) {
  Rect r{0, 0, static_cast<double>(plane.width), static_cast<double>(plane.height)};
  const double aspect = static_cast<double>(plane.width) / plane.height;
  const int w = plane.width, h = plane.height;
  if (aspect < input_aspect * (1 - kAspectTolerance)) {
    int top = 0, bottom = 0;
    while (top < h / 4 && IsBar(plane, top * w, 1, w)) ++top;
    while (bottom < h / 4 && IsBar(plane, (h - 1 - bottom) * w, 1, w)) ++bottom;
    r.y0 = top;
    r.y1 = h - bottom;
  } else if (aspect > input_aspect * (1 + kAspectTolerance)) {
    int left = 0, right = 0;
    while (left < w / 4 && IsBar(plane, left, w, h)) ++left;
    while (right < w / 4 && IsBar(plane, w - 1 - right, w, h)) ++right;
    r.x0 = left;
    r.x1 = w - right;
  }
  return r;
}

// Scores one reading: candidate area content shows input scene area scene (fractions of the
// input's width and height); only the clean share of the input's height is compared.
double ScoreReading(const Plane8& input, double clean_share, const Plane8& candidate,
                    const Rect& content, const Rect& scene) {
  const double scene_bottom = std::min(scene.y1, clean_share);
  if (scene_bottom - scene.y0 < kMinCleanShare * (scene.y1 - scene.y0)) return 0.0;
  const double full_h = input.height / clean_share;  // the input's whole output height
  const Rect in_rect{scene.x0 * input.width, scene.y0 * full_h, scene.x1 * input.width,
                     scene_bottom * full_h};
  const double kept = (scene_bottom - scene.y0) / (scene.y1 - scene.y0);
  const Rect cand_rect{content.x0, content.y0, content.x1,
                       content.y0 + kept * (content.y1 - content.y0)};
  return Compare(SampleGrid(input, in_rect), SampleGrid(candidate, cand_rect));
}

}  // namespace

SimilarityScore ScoreSimilarity(const std::uint8_t* input, std::size_t input_length,
                                const std::uint8_t* candidate, std::size_t candidate_length) {
  SimilarityScore score;
  const DecodeResult in = DecodeGray(input, input_length, true);
  if (!in.header_ok || in.image.height <= 0 || in.image.width <= 0) return score;
  const DecodeResult cand = DecodeGray(candidate, candidate_length, false);
  if (!cand.decoded || cand.image.height <= 0 || cand.image.width <= 0) return score;

  const double clean_share = static_cast<double>(in.image.height) / in.output_height;
  if (clean_share < kMinCleanShare) return score;
  score.comparable = true;

  const double input_aspect = static_cast<double>(in.width) / in.height;
  const Rect content = TrimBars(cand.image, input_aspect);
  const double content_aspect = (content.x1 - content.x0) / (content.y1 - content.y0);
  const Rect whole{0, 0, 1, 1};
  double best = ScoreReading(in.image, clean_share, cand.image, content, whole);
  if (std::abs(content_aspect / input_aspect - 1) > kAspectTolerance) {
    Rect crop = whole;
    if (content_aspect < input_aspect) {
      const double share = content_aspect / input_aspect;
      crop.x0 = (1 - share) / 2;
      crop.x1 = crop.x0 + share;
    } else {
      const double share = input_aspect / content_aspect;
      crop.y0 = (1 - share) / 2;
      crop.y1 = crop.y0 + share;
    }
    best = std::max(best, ScoreReading(in.image, clean_share, cand.image, content, crop));
  }
  score.correlation = best;
  score.similar = best >= kSimilarCorrelation;
  return score;
}

}  // namespace kz::enhance
