// Finding a break in a picture's content.
//
// Offset. A misread stretch of entropy-coded data leaves every component's DC predictor off by
// some amount from the MCU where the decoder got back in step; everything after it is brighter
// or darker, or tinted, by that amount, up to the next restart marker or the end. Inside the
// offset area the picture is as smooth as ever; only the edges of the area step. In raster order
// the area starts at MCU (R, K): the top edges of row R from column K on, and of row R + 1 before
// column K, all step by the same amount while the rest of both rows do not. A real horizontal
// edge steps along whole rows (or follows the scene), so each row's piece is compared with the
// rest of its own row, and both pieces must agree in sign. With restart markers the area ends at
// the next interval, and the edges below its end step back. The area's side steps too: the left
// edge of MCU (R, K) by the same amount as its top, and where an interval ends inside a row, the
// left edge of the MCU after it steps back; a scene's horizontal edge has no such corner.
//
// A misread DC value's extra bits offset that one component and nothing else, so the strongest
// component's evidence counts on its own.
//
// A candidate's pieces are pooled, so that a piece of one or two MCUs does not hide what the long
// one shows; without restart markers the rest of both rows must then stay quiet beside them, as
// intact content does (a banner's top edge under a photo steps the whole row).
//
// Steps are measured as the jump across an edge beyond what the slopes on either side predict,
// and divided by the picture's own median jump, so smooth and busy pictures share one scale.
//
// An offset from a row's first MCU steps that whole row and nothing beside it, as a scene's edge
// along the row may. In a thumbnail of a few MCU columns that start is common, and a scene's
// edge lying exactly along an MCU edge rare, so there (only) a whole row stepping alike in one
// component counts, unless a band (black or white, or flat under the scene's detail) explains it.
#include "enhance/content_break.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <span>

namespace kz::enhance {
namespace {

// The smallest typical step a picture may claim: below it, quantisation noise would read as
// structure in very flat pictures.
constexpr float kScaleFloor = 0.75f;
// One edge may count at most this many typical steps, so that a single strong edge of the scene
// cannot stand for a whole row's offset.
constexpr float kClip = 16.0f;
// The rest of an offset's row may step by this many typical steps over the root of its MCUs
// before it counts against the offset.
constexpr double kRestNoise = 2.0;

// 1.4826 times the median absolute value: the spread of a normal distribution's core. Counted in
// bins of 1/64 level, which is finer than any step that matters and cheaper than a sort.
float RobustScale(std::span<const float> values) {
  if (values.empty()) return kScaleFloor;
  constexpr int kBinsPerLevel = 64;
  constexpr int kBins = 128 * kBinsPerLevel;
  std::vector<std::uint32_t> histogram(kBins + 1, 0);
  for (const float value : values) {
    ++histogram[std::min(kBins, static_cast<int>(std::fabs(value) * kBinsPerLevel))];
  }
  const std::size_t half = values.size() / 2;
  std::size_t seen = 0;
  int bin = 0;
  while (bin < kBins && seen + histogram[bin] <= half) seen += histogram[bin++];
  const float median = (static_cast<float>(bin) + 0.5f) / kBinsPerLevel;
  return std::max(kScaleFloor, 1.4826f * median);
}

// One component's top-edge steps per MCU, normalised and clipped; row 0 has none.
struct EdgeGrid {
  int rows = 0;
  int columns = 0;
  std::vector<float> step;      // rows * columns
  std::vector<double> sums;     // per row: prefix sums over columns, columns + 1 each
  std::vector<double> squares;  // likewise, of the squared steps
  float scale = 1;              // the typical step, in levels
  // Per row: the sum of its normalised steps before clipping, and of their squares.
  std::vector<double> row_sums, row_squares;
  const Plane8* picture = nullptr;
  int channel = 0, mcu_width = 0, mcu_height = 0;

  double Sum(int row, int begin, int end) const {
    const std::size_t base = static_cast<std::size_t>(row) * (columns + 1);
    return sums[base + end] - sums[base + begin];
  }
  double SumOfSquares(int row, int begin, int end) const {
    const std::size_t base = static_cast<std::size_t>(row) * (columns + 1);
    return squares[base + end] - squares[base + begin];
  }
  // The mean top-edge step of [begin, end) in a row, in levels.
  float MeanStep(int row, int begin, int end) const {
    return static_cast<float>(Sum(row, begin, end) / (end - begin)) * scale;
  }
  // The step across the left edge of MCU (row, column), 0 < column, in levels; wanted for few
  // candidates only, so it is read from the picture when asked for.
  float LeftStep(int row, int column) const;
};

// Twice the jump across the edge above row y at sample i of a row, beyond what the slopes on
// either side predict. A missing side predicts nothing: the caller passes the row beside it
// again, whose slope is zero.
int TwiceEdgeExcess(const std::uint8_t* above2, const std::uint8_t* above, const std::uint8_t* at,
                    const std::uint8_t* below, std::size_t i) {
  const int step = at[i] - above[i];
  return 2 * step - (above[i] - above2[i]) - (below[i] - at[i]);
}

float EdgeGrid::LeftStep(int row, int column) const {
  const Plane8& p = *picture;
  const int x = column * mcu_width;
  const int y0 = row * mcu_height;
  const int y1 = std::min(y0 + mcu_height, p.height);
  const std::size_t stride = static_cast<std::size_t>(p.width) * p.channels;
  const std::uint8_t* at = p.pixels.data() + stride * y0 + static_cast<std::size_t>(x) * p.channels;
  const std::size_t before = p.channels;
  int twice = 0;
  for (int y = y0; y < y1; ++y, at += stride) {
    const std::uint8_t* before2 = x >= 2 ? at - 2 * before : at - before;
    const std::uint8_t* after = x + 1 < p.width ? at + before : at;
    twice += TwiceEdgeExcess(before2, at - before, at, after, channel);
  }
  return static_cast<float>(twice) / static_cast<float>(2 * (y1 - y0));
}

// Row r's mean step per MCU and channel, from the row's excess in storage order.
template <int kChannels>
void AddMcuSteps(const std::int16_t* excess, const Plane8& p, int mcu_width, int r,
                 std::vector<EdgeGrid>& grids) {
  const int columns = grids[0].columns;
  for (int k = 0; k < columns; ++k) {
    const int x0 = k * mcu_width;
    const int x1 = std::min(x0 + mcu_width, p.width);
    std::array<int, kChannels> twice{};
    const std::int16_t* e = excess + static_cast<std::size_t>(x0) * p.channels;
    for (int x = x0; x < x1; ++x, e += p.channels) {
      for (int c = 0; c < kChannels; ++c) twice[c] += e[c];
    }
    for (int c = 0; c < kChannels; ++c) {
      grids[c].step[static_cast<std::size_t>(r) * columns + k] =
          static_cast<float>(twice[c]) / static_cast<float>(2 * (x1 - x0));
    }
  }
}

// Every channel's grid (up to three), from one pass over each MCU row's top edge: the excess is
// taken for the row's samples in storage order, where it vectorises, then summed per MCU.
std::vector<EdgeGrid> McuTopEdges(const Plane8& p, const BreakInput& in, int rows, int columns) {
  const int channels = std::min(p.channels, 3);
  std::vector<EdgeGrid> grids;
  for (int c = 0; c < channels; ++c) {
    grids.push_back(
        EdgeGrid{rows, columns, std::vector<float>(static_cast<std::size_t>(rows) * columns, 0.0f),
                 std::vector<double>(static_cast<std::size_t>(rows) * (columns + 1), 0.0),
                 std::vector<double>(static_cast<std::size_t>(rows) * (columns + 1), 0.0), 1.0f,
                 std::vector<double>(rows, 0.0), std::vector<double>(rows, 0.0), &p, c,
                 in.mcu_width, in.mcu_height});
  }
  const std::size_t stride = static_cast<std::size_t>(p.width) * p.channels;
  std::vector<std::int16_t> excess(stride);
  for (int r = 1; r < rows; ++r) {
    const int y = r * in.mcu_height;
    const std::uint8_t* at = p.pixels.data() + stride * y;
    const std::uint8_t* above = at - stride;
    const std::uint8_t* above2 = y >= 2 ? above - stride : above;
    const std::uint8_t* below = y + 1 < p.height ? at + stride : at;
    for (std::size_t i = 0; i < stride; ++i) {
      excess[i] = static_cast<std::int16_t>(TwiceEdgeExcess(above2, above, at, below, i));
    }
    switch (channels) {
      case 1:
        AddMcuSteps<1>(excess.data(), p, in.mcu_width, r, grids);
        break;
      case 2:
        AddMcuSteps<2>(excess.data(), p, in.mcu_width, r, grids);
        break;
      default:
        AddMcuSteps<3>(excess.data(), p, in.mcu_width, r, grids);
        break;
    }
  }
  for (EdgeGrid& grid : grids) {
    // Row 0 has no edge above it.
    const float scale = RobustScale(std::span<const float>(grid.step).subspan(columns));
    grid.scale = scale;
    for (int r = 1; r < rows; ++r) {
      const std::size_t base = static_cast<std::size_t>(r) * (columns + 1);
      double sum = 0, squares = 0;  // kept in registers: the stores need not be read back
      double raw_sum = 0, raw_squares = 0;
      for (int k = 0; k < columns; ++k) {
        float& s = grid.step[static_cast<std::size_t>(r) * columns + k];
        const float normal = s / scale;
        raw_sum += normal;
        raw_squares += static_cast<double>(normal) * normal;
        s = std::clamp(normal, -kClip, kClip);
        sum += s;
        squares += static_cast<double>(s) * s;
        grid.sums[base + k + 1] = sum;
        grid.squares[base + k + 1] = squares;
      }
      grid.row_sums[r] = raw_sum;
      grid.row_squares[r] = raw_squares;
    }
  }
  return grids;
}

// Per piece length n of a row of `columns`: 1 / n, 1 / sqrt(1 / n + 1 / (columns - n)) and
// sqrt(n), so that the candidates' many z values cost no division by a root. The same norms by
// the rest's length too (index k holds n = columns - k), so that a loop over k reads every table
// forwards and vectorises.
struct PieceNorms {
  explicit PieceNorms(int columns)
      : inverse(columns + 1),
        pair(columns + 1),
        root(columns + 1),
        rest_inverse(columns + 1),
        rest_pair(columns + 1),
        rest_root(columns + 1) {
    for (int n = 1; n < columns; ++n) {
      inverse[n] = 1.0 / n;
      pair[n] = 1.0 / std::sqrt(1.0 / n + 1.0 / (columns - n));
      root[n] = std::sqrt(static_cast<double>(n));
    }
    for (int k = 1; k < columns; ++k) {
      rest_inverse[k] = inverse[columns - k];
      rest_pair[k] = pair[columns - k];
      rest_root[k] = root[columns - k];
    }
  }
  std::vector<double> inverse, pair, root;
  std::vector<double> rest_inverse, rest_pair, rest_root;
};

// How far the steps of [begin, end) in a row stand out, in the weaker of two senses: from zero
// (where an offset should be) and from the rest of that row (what the scene does there). One offset
// steps every MCU of the piece alike, so the piece's own spread, where it exceeds the picture's
// typical step, weakens the evidence: a scene's edge whose strength changes along the row (a
// banner's edge under a many-coloured scene) is no offset. From the piece's sums, without branches,
// so that loops over a row's columns vectorise.
// inverse, pair and root are PieceNorms' for the piece's length, rest_inverse 1 / the rest's.
[[gnu::always_inline]] inline float ZFromSums(double in_sum, double row_sum, double in_squares,
                                              double inverse, double pair, double root,
                                              double rest_inverse) {
  const double out_sum = row_sum - in_sum;
  const double in_mean = in_sum * inverse;
  const double against_rest = (in_mean - out_sum * rest_inverse) * pair;
  const double against_zero = in_mean * root;
  const double variance = in_squares * inverse - in_mean * in_mean;
  const double spread = std::sqrt(std::max(variance, 1.0));
  const double weaker = std::min(std::fabs(against_rest), std::fabs(against_zero)) / spread;
  const float z = static_cast<float>(against_rest > 0 ? weaker : -weaker);
  return against_rest * against_zero <= 0 ? 0.0f : z;
}

// The same for [begin, end) of a row; NaN when either side is empty.
float PieceZ(const EdgeGrid& g, const PieceNorms& norms, int row, int begin, int end) {
  const int inside = end - begin;
  const int outside = g.columns - inside;
  if (inside <= 0 || outside <= 0) return NAN;
  return ZFromSums(g.Sum(row, begin, end), g.Sum(row, 0, g.columns),
                   g.SumOfSquares(row, begin, end), norms.inverse[inside], norms.pair[inside],
                   norms.root[inside], norms.inverse[outside]);
}

struct Piece {
  int row, begin, end;
  float sign;
};

// Splits the raster stretch [from, to) into its row pieces.
void AddPieces(std::int64_t from, std::int64_t to, float sign, int columns, int rows,
               std::vector<Piece>& out) {
  to = std::min<std::int64_t>(to, std::int64_t{rows} * columns);
  while (from < to) {
    const auto row = static_cast<int>(from / columns);
    const std::int64_t row_end = std::int64_t{row + 1} * columns;
    const std::int64_t end = std::min(to, row_end);
    out.push_back({row, static_cast<int>(from - std::int64_t{row} * columns),
                   static_cast<int>(end - std::int64_t{row} * columns), sign});
    from = end;
  }
}

// The pieces' |z| pooled as independent ones are (their sum over the root of their number), or
// in a coarse reading the weakest; times how alike their mean steps are, from the lowest to the
// highest: one offset moves every piece by the same amount, a scene's edges by amounts of their
// own.
float JointEvidence(float total, float weakest, int pieces, float low, float high, bool coarse) {
  if (high <= 0) return 0;
  return (coarse ? weakest : total / std::sqrt(static_cast<float>(pieces))) * (low / high);
}

// The evidence that one component is offset from MCU p0 on: its row pieces' JointEvidence, or 0
// unless at least two pieces can be judged, all in the expected direction. Pooled rather than the
// weakest where the reading allows: a piece of one or two MCUs says little either way, and would
// hide what the long piece shows.
float OffsetEvidence(const EdgeGrid& g, const PieceNorms& norms, const std::vector<Piece>& pieces,
                     bool coarse) {
  int valid = 0;
  float weakest = INFINITY;
  float direction = 0;
  float low = INFINITY, high = 0;  // the pieces' mean steps, in the expected direction
  float total = 0;                 // of the pieces' |z|
  for (const Piece& piece : pieces) {
    const float z = PieceZ(g, norms, piece.row, piece.begin, piece.end);
    if (std::isnan(z)) continue;
    const float signed_z = piece.sign * z;
    if (direction == 0) direction = signed_z > 0 ? 1.0f : -1.0f;
    if (direction * signed_z <= 0) return 0;
    total += std::fabs(signed_z);
    weakest = std::min(weakest, std::fabs(signed_z));
    const double mean = std::fabs(g.Sum(piece.row, piece.begin, piece.end)) *
                        norms.inverse[piece.end - piece.begin];
    low = std::min(low, static_cast<float>(mean));
    high = std::max(high, static_cast<float>(mean));
    ++valid;
  }
  if (valid < 2) return 0;
  return JointEvidence(total, weakest, valid, low, high, coarse);
}

// How well a side edge's step (in levels) matches the top edges' mean step t: 1 for the same,
// 0 for the opposite sign.
float SideAgreement(float side, float t) {
  if (side * t <= 0) return 0;
  return std::min(std::fabs(side), std::fabs(t)) / std::max(std::fabs(side), std::fabs(t));
}

// Without restart markers the candidate at MCU (r, k), 0 < k, has two pieces, row r from k on
// and row r + 1 before k; each row's pieces of one kind are scored for every k at once. Per k:
// the piece's z and its mean step, as OffsetEvidence takes them.
struct RowPieces {
  std::vector<float> z, mean;
};

// The rest of an offset's rows lies in intact content, whose steps are the scene's own: how far
// its mean step stays below the piece's, 1 where it is within the noise of its few MCUs. A
// scene's edge along the whole row (a banner's top under a photo) steps the rest too, by an
// amount that varies along the edge, and strong steps are clipped alike.
float RestQuietness(double piece_mean, double rest_mean, int rest_columns) {
  const double allowance = kRestNoise / std::sqrt(static_cast<double>(rest_columns));
  const double excess = std::max(0.0, std::fabs(rest_mean) - allowance);
  return piece_mean > 0 ? static_cast<float>(std::clamp(1.0 - excess / piece_mean, 0.0, 1.0)) : 0;
}

// RestQuietness of the piece [begin, end) of a row, beside the rest of that row.
float RestOfRowQuietness(const EdgeGrid& g, const PieceNorms& norms, int row, int begin, int end,
                         float piece_mean) {
  const int rest = g.columns - (end - begin);
  const double rest_sum = g.Sum(row, 0, g.columns) - g.Sum(row, begin, end);
  return RestQuietness(piece_mean, rest_sum * norms.inverse[rest], rest);
}

template <bool kHead>
void ScoreRowPieces(const EdgeGrid& g, const PieceNorms& norms, int row, RowPieces& out) {
  const int columns = g.columns;
  out.z.resize(columns);
  out.mean.resize(columns);
  const std::size_t base = static_cast<std::size_t>(row) * (columns + 1);
  const double* sums = g.sums.data() + base;
  const double* squares = g.squares.data() + base;
  const double row_sum = sums[columns] - sums[0];
  // The head [0, k) is k long, the tail [k, columns) columns - k.
  const double* inverse = kHead ? norms.inverse.data() : norms.rest_inverse.data();
  const double* pair = kHead ? norms.pair.data() : norms.rest_pair.data();
  const double* root = kHead ? norms.root.data() : norms.rest_root.data();
  const double* rest_inverse = kHead ? norms.rest_inverse.data() : norms.inverse.data();
  for (int k = 1; k < columns; ++k) {
    const double in_sum = kHead ? sums[k] - sums[0] : sums[columns] - sums[k];
    const double in_squares = kHead ? squares[k] - squares[0] : squares[columns] - squares[k];
    out.z[k] =
        ZFromSums(in_sum, row_sum, in_squares, inverse[k], pair[k], root[k], rest_inverse[k]);
    out.mean[k] = static_cast<float>(std::fabs(in_sum) * inverse[k]);
  }
}

// OffsetEvidence of two pieces that both have sides, expected in the same direction.
float PairEvidence(float z0, float mean0, float z1, float mean1, bool coarse) {
  const float direction = z0 > 0 ? 1.0f : -1.0f;
  if (direction * z0 <= 0 || direction * z1 <= 0) return 0;
  return JointEvidence(std::fabs(z0) + std::fabs(z1), std::min(std::fabs(z0), std::fabs(z1)), 2,
                       std::min(mean0, mean1), std::max(mean0, mean1), coarse);
}

void ScorePlainOffsets(const std::vector<EdgeGrid>& grids, const PieceNorms& norms, bool coarse,
                       BreakScores& out) {
  const int rows = out.mcu_rows;
  const int columns = out.mcu_columns;
  std::vector<RowPieces> tails(grids.size()), heads(grids.size());
  // The last row's candidates have one piece only, and k = 0 one whole row: 0.
  for (int r = 1; r + 1 < rows; ++r) {
    for (std::size_t c = 0; c < grids.size(); ++c) {
      ScoreRowPieces<false>(grids[c], norms, r, tails[c]);
      ScoreRowPieces<true>(grids[c], norms, r + 1, heads[c]);
    }
    float best = 0;
    for (int k = 1; k < columns; ++k) {
      std::array<float, 3> e{};
      for (std::size_t c = 0; c < grids.size(); ++c) {
        e[c] =
            PairEvidence(tails[c].z[k], tails[c].mean[k], heads[c].z[k], heads[c].mean[k], coarse);
      }
      // Few candidates could beat the row's best (the factors below are at most 1): only they
      // look at the rest of their rows and read their sides.
      if (std::max({e[0], e[1], e[2]}) <= best) continue;
      for (std::size_t c = 0; c < grids.size(); ++c) {
        if (e[c] <= best) continue;
        const EdgeGrid& g = grids[c];
        const float guarded = e[c] * RestOfRowQuietness(g, norms, r, k, columns, tails[c].mean[k]) *
                              RestOfRowQuietness(g, norms, r + 1, 0, k, heads[c].mean[k]);
        const float top = g.MeanStep(r, k, columns);
        best = std::max(best, guarded * SideAgreement(g.LeftStep(r, k), top));
      }
    }
    out.offset[r] = best;
  }
}

// A band whose first row lies this near black or white on average (a date strip, letterboxing)
// is no offset: an offset that dark or bright would have clipped the scene below it away.
constexpr int kPinnedLevels = 16;

// Whether either picture row below the top edge of MCU row r that its step reads (a band's edge
// may lie one row off the MCU's) is pinned near black or white in g's component.
bool BandBelow(const EdgeGrid& g, int r) {
  const Plane8& p = *g.picture;
  const int y0 = r * g.mcu_height;
  for (int y = y0; y < std::min(y0 + 2, p.height); ++y) {
    const std::uint8_t* at =
        p.pixels.data() + static_cast<std::size_t>(p.width) * p.channels * y + g.channel;
    int sum = 0;
    for (int x = 0; x < p.width; ++x) sum += at[static_cast<std::size_t>(x) * p.channels];
    const int level = sum / p.width;
    if (level < kPinnedLevels || level > 255 - kPinnedLevels) return true;
  }
  return false;
}

// How alike the detail along the two sides of the top edge of MCU row r is, in g's component:
// the smaller of their mean horizontal jumps over the larger, 1 where both are flat. An offset
// adds a constant to the scene below, whose detail carries on; a band under a photo is flat.
float SidesAlike(const EdgeGrid& g, int r) {
  const Plane8& p = *g.picture;
  const std::size_t stride = static_cast<std::size_t>(p.width) * p.channels;
  const std::uint8_t* at = p.pixels.data() + stride * (r * g.mcu_height) + g.channel;
  const std::uint8_t* above = at - stride;
  int below_detail = 0, above_detail = 0;
  for (int x = 1; x < p.width; ++x) {
    const std::size_t i = static_cast<std::size_t>(x) * p.channels;
    below_detail += std::abs(at[i] - at[i - p.channels]);
    above_detail += std::abs(above[i] - above[i - p.channels]);
  }
  const int high = std::max(below_detail, above_detail);
  return high == 0 ? 1.0f : static_cast<float>(std::min(below_detail, above_detail)) / high;
}

// Every top edge of a row stepping alike: the row's mean step from zero over the spread of its
// steps. Unclipped: a band's top edge under a scene steps by amounts as different as the scene's
// parts, and clipped they would all look alike. A misread DC value offsets one component, where
// a band's edge under a coloured scene steps them all: the evidence is by how much the strongest
// component's stands out from the next one's, and how alike the detail on both sides of its
// edge is; none where the row starts black or white.
void ScoreWholeRows(const std::vector<EdgeGrid>& grids, BreakScores& out) {
  const int columns = out.mcu_columns;
  for (int r = 1; r < out.mcu_rows; ++r) {
    float first = 0, second = 0;
    const EdgeGrid* strongest = nullptr;
    for (const EdgeGrid& g : grids) {
      const double mean = g.row_sums[r] / columns;
      const double variance = g.row_squares[r] / columns - mean * mean;
      const auto z = static_cast<float>(std::fabs(mean) * std::sqrt(static_cast<double>(columns)) /
                                        std::sqrt(std::max(variance, 1.0)));
      if (z > first) {
        second = first;
        first = z;
        strongest = &g;
      } else if (z > second) {
        second = z;
      }
    }
    // The first component is luma (or the only one): a black or white band's pins it.
    if (strongest == nullptr || BandBelow(grids[0], r)) continue;
    out.whole_row[r] = (first - second) * SidesAlike(*strongest, r);
  }
}

void ScoreOffsets(const std::vector<EdgeGrid>& grids, int restart_interval, bool coarse,
                  BreakScores& out) {
  const int rows = out.mcu_rows;
  const int columns = out.mcu_columns;
  const PieceNorms norms(columns);
  if (restart_interval == 0) {
    ScorePlainOffsets(grids, norms, coarse, out);
    return;
  }
  std::vector<Piece> pieces;
  for (int r = 1; r < rows; ++r) {
    float best = 0;
    for (int k = 0; k < columns; ++k) {
      const std::int64_t p0 = std::int64_t{r} * columns + k;
      pieces.clear();
      const std::int64_t end = (p0 / restart_interval + 1) * restart_interval;
      AddPieces(p0, std::min(end, p0 + columns), 1.0f, columns, rows, pieces);
      AddPieces(std::max(end, p0 + columns), end + columns, -1.0f, columns, rows, pieces);
      // The sides: the left edge of the area's first MCU, unless it starts a row, and of the MCU
      // after its end, where that lies inside a row.
      const bool starts_inside = k > 0;
      const bool ends_inside = end % columns != 0 && end < std::int64_t{rows} * columns;
      if ((!starts_inside && !ends_inside) || pieces.empty()) continue;
      const Piece& first = pieces.front();
      for (const EdgeGrid& g : grids) {
        const float e = OffsetEvidence(g, norms, pieces, coarse);
        if (e <= best) continue;
        const float top = g.MeanStep(first.row, first.begin, first.end);
        float agreement = 1;
        if (starts_inside) agreement *= SideAgreement(g.LeftStep(r, k), top);
        if (ends_inside) {
          agreement *= SideAgreement(
              -g.LeftStep(static_cast<int>(end / columns), static_cast<int>(end % columns)), top);
        }
        best = std::max(best, e * agreement);
      }
    }
    out.offset[r] = best;
  }
}

}  // namespace

BreakScores ScoreBreaks(const BreakInput& input) {
  BreakScores out;
  if (input.picture == nullptr || input.mcu_width <= 0 || input.mcu_height <= 0) return out;
  const Plane8& picture = *input.picture;
  if (picture.width < 3 || picture.height < 3 || picture.channels < 1) return out;
  out.mcu_columns = (picture.width + input.mcu_width - 1) / input.mcu_width;
  out.mcu_rows = (picture.height + input.mcu_height - 1) / input.mcu_height;
  out.offset.assign(out.mcu_rows, 0.0f);
  if (input.whole_rows) out.whole_row.assign(out.mcu_rows, 0.0f);
  if (out.mcu_rows >= 3 && out.mcu_columns >= 2) {
    const std::vector<EdgeGrid> grids = McuTopEdges(picture, input, out.mcu_rows, out.mcu_columns);
    ScoreOffsets(grids, input.restart_interval, input.coarse, out);
    if (input.whole_rows) ScoreWholeRows(grids, out);
  }
  return out;
}

namespace {

float SecondStrongest(const BreakScores& scores) {
  float first = 0, second = 0;
  for (const float value : scores.offset) {
    if (value > first) {
      second = first;
      first = value;
    } else if (value > second) {
      second = value;
    }
  }
  return std::max(second, kRelativeFloor);
}

}  // namespace

int FirstBreakRow(const BreakScores& scores, const BreakThresholds& thresholds, int first,
                  int last) {
  last = std::min(last, scores.mcu_rows);
  const float second = SecondStrongest(scores);
  for (int r = std::max(first, 0); r < last; ++r) {
    const float value = scores.offset[r];
    if (value > thresholds.offset || value / second > thresholds.relative) return r;
  }
  return -1;
}

int FirstWholeRowBreak(const BreakScores& scores, float threshold) {
  for (int r = 1; r < static_cast<int>(scores.whole_row.size()); ++r) {
    if (scores.whole_row[r] > threshold) return r;
  }
  return -1;
}

int StrongestBreakRow(const BreakScores& scores) {
  int best = -1;
  for (int r = 1; r < static_cast<int>(scores.offset.size()); ++r) {
    if (scores.offset[r] > (best < 0 ? 0.0f : scores.offset[best])) best = r;
  }
  return best;
}

}  // namespace kz::enhance
