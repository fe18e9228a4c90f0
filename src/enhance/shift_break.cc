// Finding where a picture's content moved along by whole MCUs.
//
// The area that moved starts at MCU (R, K) in raster order and shows the picture k MCUs further
// on. The top edges of row R from column K on, and of row R + 1 before column K, lie between a
// row that moved and one that did not: read k MCUs along, the row above continues them as it
// continues any edge of the picture; read in place, it does not. Along a stretch of an edge, the
// misfit of the pixel rows either side is how much of their structure their difference leaves,
// about its mean: the moved area is mostly offset in brightness too (the DC predictors are off as
// well). Rows a pixel apart are compared as they are: extrapolating the slopes on either side
// would triple the noise of a busy scene.
#include "enhance/shift_break.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "enhance/simd_level.h"

namespace kz::enhance {
namespace {

// The noise a misfit is judged against never falls below this (in levels): a flat picture's
// quantisation noise is no structure to match.
constexpr float kNoiseFloor = 1.5f;
// A candidate's edges must span at least this share of a row: a few MCUs prove nothing.
constexpr int kMinShareDenominator = 2;
// Narrower pictures are not judged: their rows hold too few MCUs to tell a shift from the scene.
constexpr int kMinColumns = 8;
// A moved piece spanning at least this share of a row is judged on its own too.
constexpr int kJudgedShareDenominator = 4;
// The spread of columns' votes counts as at least this much: a stretch of columns that all vote
// alike (flat ones vote 0) proves no more than their number.
constexpr double kMinVoteVariance = 0.05;

// The two pixel rows either side of the edge above pixel row y.
struct EdgeRow {
  std::vector<int> below, above;
};

EdgeRow EdgeAt(const Plane8& p, int channel, int y) {
  const std::size_t stride = static_cast<std::size_t>(p.width) * p.channels;
  const std::uint8_t* at = p.pixels.data() + stride * y + channel;
  const std::uint8_t* above = at - stride;
  EdgeRow e{std::vector<int>(p.width), std::vector<int>(p.width)};
  for (int x = 0; x < p.width; ++x) {
    const std::size_t i = static_cast<std::size_t>(x) * p.channels;
    e.below[x] = at[i];
    e.above[x] = above[i];
  }
  return e;
}

// Per boundary, prefix sums over the full MCU columns (columns + 1 entries each) of each
// column's own sums of the row below the edge (u) and of the row above it (v), and of their
// squares; per shift max_shift + k, of the product of the rows read k columns apart, and of each
// column's own vote for the shift and its square. Pixel sums are whole numbers, exact in
// doubles, so the sums of v over columns read k along are those of the columns k further on,
// and the sums of u are the same either way.
struct ShiftSums {
  std::vector<double> u, uu, v, vv;
  std::vector<std::vector<double>> uv, votes, squares;
};

// 1.4826 times the median absolute edge measure in place: the picture's own edge noise.
float EdgeNoise(const std::vector<EdgeRow>& edges, int columns, int mcu_width) {
  std::vector<int> values;
  values.reserve(edges.size() * static_cast<std::size_t>(columns) * mcu_width);
  for (const EdgeRow& e : edges) {
    for (int x = 0; x < columns * mcu_width; ++x) {
      values.push_back(std::abs(e.below[x] - e.above[x]));
    }
  }
  if (values.empty()) return kNoiseFloor;
  auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return std::max(kNoiseFloor, 1.4826f * static_cast<float>(*mid));
}

// Edges read shifted and in place, over some columns.
struct Piece {
  double u = 0, uu = 0;                                     // the row below the edge
  double v = 0, vv = 0, uv = 0;                             // the row above, read shifted
  double in_place_v = 0, in_place_vv = 0, in_place_uv = 0;  // and read in place
  double votes = 0, squares = 0;
  double columns = 0;  // a whole number

  [[gnu::always_inline]] Piece& operator+=(const Piece& o) {
    u += o.u;
    uu += o.uu;
    v += o.v;
    vv += o.vv;
    uv += o.uv;
    in_place_v += o.in_place_v;
    in_place_vv += o.in_place_vv;
    in_place_uv += o.in_place_uv;
    votes += o.votes;
    squares += o.squares;
    columns += o.columns;
    return *this;
  }
};

// One boundary's sums read k MCUs along: the sums of v start k columns further on.
struct ShiftView {
  const double *u, *uu, *v, *vv, *uv, *in_place_v, *in_place_vv, *in_place_uv, *votes, *squares;
};

ShiftView ViewAt(const ShiftSums& s, int max_shift, int k) {
  const std::size_t j = static_cast<std::size_t>(max_shift + k);
  return {s.u.data(),        s.uu.data(),
          s.v.data() + k,    s.vv.data() + k,
          s.uv[j].data(),    s.v.data(),
          s.vv.data(),       s.uv[static_cast<std::size_t>(max_shift)].data(),
          s.votes[j].data(), s.squares[j].data()};
}

// Columns begin to end, built without a branch: an empty range sums to zero.
[[gnu::always_inline]] inline Piece Over(const ShiftView& s, int begin, int end) {
  Piece p;
  p.u = s.u[end] - s.u[begin];
  p.uu = s.uu[end] - s.uu[begin];
  p.v = s.v[end] - s.v[begin];
  p.vv = s.vv[end] - s.vv[begin];
  p.uv = s.uv[end] - s.uv[begin];
  p.in_place_v = s.in_place_v[end] - s.in_place_v[begin];
  p.in_place_vv = s.in_place_vv[end] - s.in_place_vv[begin];
  p.in_place_uv = s.in_place_uv[end] - s.in_place_uv[begin];
  p.votes = s.votes[end] - s.votes[begin];
  p.squares = s.squares[end] - s.squares[begin];
  p.columns = end - begin;
  return p;
}

// How much of the two sides' structure their difference leaves, about its mean: near 1 for
// sides that have nothing to do with each other, near 0 where one continues the other. A side
// without structure (a black strip) explains nothing, however well it fits another. Spreads
// and covariance are sums of squares and products about the mean.
[[gnu::always_inline]] inline double Misfit(double var_u, double var_v, double cov, double floor) {
  return (var_u + var_v - 2 * cov + floor) / (var_u + var_v + floor);
}

[[gnu::always_inline]] inline double Spread(double sum, double squares, double n) {
  return squares - sum * sum / n;
}

[[gnu::always_inline]] inline double Covariance(double a, double b, double ab, double n) {
  return ab - a * b / n;
}

// The misfit in place over the misfit shifted.
[[gnu::always_inline]] inline double RatioOf(const Piece& p, int mcu_width, double noise2) {
  const double n = p.columns * mcu_width;
  const double var_u = Spread(p.u, p.uu, n);
  const double in_place = Misfit(var_u, Spread(p.in_place_v, p.in_place_vv, n),
                                 Covariance(p.u, p.in_place_v, p.in_place_uv, n), n * noise2);
  const double shifted =
      Misfit(var_u, Spread(p.v, p.vv, n), Covariance(p.u, p.v, p.uv, n), n * noise2);
  return in_place / shifted;
}

// How firmly the columns vote for the shift: their mean vote over its standard error.
[[gnu::always_inline]] inline double VotesOf(const Piece& p) {
  const double n = p.columns;
  const double variance = std::max(kMinVoteVariance, (p.squares - p.votes * p.votes / n) / n);
  return p.votes / std::sqrt(variance * n);
}

// Per column, reused from boundary to boundary.
struct ColumnScratch {
  std::vector<double> var_u, var_v, in_place_misfit, product, quotient;
};

// The sums of one boundary into out, whose storage is reused from row to row. A column votes for
// a shift by the log of its misfit in place over its misfit shifted, each about the column's own
// mean: busy scenes (foliage) continue across a single row only loosely, so no stretch fits much
// better than another as a whole, but column after column prefers the shift.
[[gnu::always_inline]] inline void SumsAtWith(const EdgeRow& e, int max_shift, int columns,
                                              int mcu_width, double noise2, ColumnScratch& scratch,
                                              ShiftSums& out) {
  const std::size_t size = static_cast<std::size_t>(columns) + 1;
  out.u.assign(size, 0.0);
  out.uu.assign(size, 0.0);
  out.v.assign(size, 0.0);
  out.vv.assign(size, 0.0);
  // Each column's spread of either row, about its own mean; only the product depends on the
  // shift.
  const double n = mcu_width;
  std::vector<double>& var_u = scratch.var_u;
  std::vector<double>& var_v = scratch.var_v;
  std::vector<double>& in_place_misfit = scratch.in_place_misfit;
  std::vector<double>& own_product = scratch.product;
  std::vector<double>& quotient = scratch.quotient;
  for (std::vector<double>* column : {&var_u, &var_v, &in_place_misfit, &own_product, &quotient}) {
    column->resize(columns);
  }
  std::int64_t u = 0, uu = 0, v = 0, vv = 0;
  for (int c = 0; c < columns; ++c) {
    std::int64_t cu = 0, cuu = 0, cv = 0, cvv = 0;
    for (int x = c * mcu_width; x < (c + 1) * mcu_width; ++x) {
      cu += e.below[x];
      cuu += e.below[x] * e.below[x];
      cv += e.above[x];
      cvv += e.above[x] * e.above[x];
    }
    var_u[c] = Spread(static_cast<double>(cu), static_cast<double>(cuu), n);
    var_v[c] = Spread(static_cast<double>(cv), static_cast<double>(cvv), n);
    u += cu;
    uu += cuu;
    v += cv;
    vv += cvv;
    out.u[c + 1] = static_cast<double>(u);
    out.uu[c + 1] = static_cast<double>(uu);
    out.v[c + 1] = static_cast<double>(v);
    out.vv[c + 1] = static_cast<double>(vv);
  }
  const auto product = [&](int c, int shift) {
    std::int64_t uv = 0;
    const int d = shift * mcu_width;
    for (int x = c * mcu_width; x < (c + 1) * mcu_width; ++x) {
      uv += e.below[x] * e.above[x + d];
    }
    return uv;
  };
  const auto own_u = [&](int c) { return out.u[c + 1] - out.u[c]; };
  const auto own_v = [&](int c) { return out.v[c + 1] - out.v[c]; };
  const double floor = n * noise2;
  for (int c = 0; c < columns; ++c) {
    const double cov = Covariance(own_u(c), own_v(c), static_cast<double>(product(c, 0)), n);
    in_place_misfit[c] = Misfit(var_u[c], var_v[c], cov, floor);
  }
  const std::size_t shifts = 2 * static_cast<std::size_t>(max_shift) + 1;
  out.uv.resize(shifts);
  out.votes.resize(shifts);
  out.squares.resize(shifts);
  for (int k = -max_shift; k <= max_shift; ++k) {
    std::vector<double>& uv_sums = out.uv[max_shift + k];
    std::vector<double>& votes = out.votes[max_shift + k];
    std::vector<double>& squares = out.squares[max_shift + k];
    uv_sums.assign(size, 0.0);
    votes.assign(size, 0.0);
    squares.assign(size, 0.0);
    // Columns whose partner lies outside the picture add nothing; no candidate reaches them.
    const int lo = std::max(0, -k), hi = std::min(columns, columns - k);
    std::int64_t uv = 0;
    for (int c = lo; c < hi; ++c) {
      const std::int64_t own_uv = product(c, k);
      uv += own_uv;
      uv_sums[c + 1] = static_cast<double>(uv);
      own_product[c] = static_cast<double>(own_uv);
    }
    if (k == 0) continue;  // no candidate is read in place
    for (int c = lo; c < hi; ++c) {
      const double cov =
          Covariance(out.u[c + 1] - out.u[c], out.v[c + k + 1] - out.v[c + k], own_product[c], n);
      quotient[c] = in_place_misfit[c] / Misfit(var_u[c], var_v[c + k], cov, floor);
    }
    // Each column's own vote for now; the sums follow for all shifts at once.
    for (int c = lo; c < hi; ++c) votes[c + 1] = std::log(quotient[c]);
    for (int c = hi; c < columns; ++c) uv_sums[c + 1] = uv_sums[c];
  }
  // Column by column, so that the shifts' running sums overlap instead of waiting on each other.
  for (std::size_t c = 1; c < size; ++c) {
    for (std::size_t j = 0; j < shifts; ++j) {
      const double vote = out.votes[j][c];
      out.squares[j][c] = out.squares[j][c - 1] + vote * vote;
      out.votes[j][c] = out.votes[j][c - 1] + vote;
    }
  }
}

void SumsAtBaseline(const EdgeRow& e, int max_shift, int columns, int mcu_width, double noise2,
                    ColumnScratch& scratch, ShiftSums& out) {
  SumsAtWith(e, max_shift, columns, mcu_width, noise2, scratch, out);
}

[[gnu::target("avx2")]] void SumsAtAvx2(const EdgeRow& e, int max_shift, int columns, int mcu_width,
                                        double noise2, ColumnScratch& scratch, ShiftSums& out) {
  SumsAtWith(e, max_shift, columns, mcu_width, noise2, scratch, out);
}

// Per start from lo to hi, the bounds of the candidate's scores: the scores of the two pieces
// that moved if the content moved from there on, the row's from start on (here) and the next
// row's before it (next, zeros where there is none), joined, the ratio over the guard's and the
// votes less the guard's. No branch, and the scores go to a block of local storage that no sum
// can overlap (checks for overlap would be too many): the loop vectorises. Every vector width
// does the same IEEE operations, so the scores do not depend on the processor.
[[gnu::always_inline]] inline void JointScoresWith(const ShiftView& here, const ShiftView& next,
                                                   int lo, int hi, bool has_next, int mcu_width,
                                                   double noise2, double guard_ratio,
                                                   double guard_votes, double* ratio,
                                                   double* votes) {
  constexpr int kBlock = 32;
  for (int first = lo; first < hi; first += kBlock) {
    const int count = std::min(kBlock, hi - first);
    // The columns' count apart: whole numbers mix badly with doubles in vector loops.
    std::array<double, kBlock> block_columns, block_ratio, block_votes;
    for (int i = 0; i < count; ++i) block_columns[i] = has_next ? hi - lo : hi - first - i;
    for (int i = 0; i < count; ++i) {
      const int start = first + i;
      Piece both = Over(here, start, hi);
      both += Over(next, lo, start);
      both.columns = block_columns[i];
      block_ratio[i] = RatioOf(both, mcu_width, noise2) / guard_ratio;
      block_votes[i] = VotesOf(both) - guard_votes;
    }
    std::copy_n(block_ratio.begin(), count, ratio + first);
    std::copy_n(block_votes.begin(), count, votes + first);
  }
}

void JointScoresBaseline(const ShiftView& here, const ShiftView& next, int lo, int hi,
                         bool has_next, int mcu_width, double noise2, double guard_ratio,
                         double guard_votes, double* ratio, double* votes) {
  JointScoresWith(here, next, lo, hi, has_next, mcu_width, noise2, guard_ratio, guard_votes, ratio,
                  votes);
}

[[gnu::target("avx2")]] void JointScoresAvx2(const ShiftView& here, const ShiftView& next, int lo,
                                             int hi, bool has_next, int mcu_width, double noise2,
                                             double guard_ratio, double guard_votes, double* ratio,
                                             double* votes) {
  JointScoresWith(here, next, lo, hi, has_next, mcu_width, noise2, guard_ratio, guard_votes, ratio,
                  votes);
}

}  // namespace

ShiftScores ScoreShifts(const ShiftInput& in) {
  ShiftScores scores;
  if (in.picture == nullptr || in.mcu_width <= 0 || in.mcu_height <= 0) return scores;
  const Plane8& p = *in.picture;
  if (in.channel < 0 || in.channel >= p.channels || p.width <= 0 || p.height <= 0) return scores;
  const int rows = (p.height + in.mcu_height - 1) / in.mcu_height;
  const int columns = p.width / in.mcu_width;  // full MCUs only
  scores.ratio.assign(rows, 0.0f);
  scores.votes.assign(rows, 0.0f);
  scores.narrow = columns < kNarrowShiftColumns;
  if (rows < 2 || columns < kMinColumns) return scores;
  // edges[r] is the edge above MCU row r (edges[0] unused).
  std::vector<EdgeRow> edges(rows);
  for (int r = 1; r < rows; ++r) {
    edges[r] = EdgeAt(p, in.channel, r * in.mcu_height);
  }
  const float noise = EdgeNoise({edges.begin() + 1, edges.end()}, columns, in.mcu_width);
  const double noise2 = static_cast<double>(noise) * noise;
  const int max_shift = std::min(kMaxShiftMcus, columns - 1);
  // The boundaries above rows r - 1 to r + 2 (null where there is none); their storage is reused
  // as the window moves down. A missing next boundary reads as zeros: it adds nothing.
  std::array<ShiftSums, 4> storage;
  ShiftSums none;
  const bool avx2 = BestSimdLevel() == SimdLevel::kAvx2;
  const auto sums_with = avx2 ? SumsAtAvx2 : SumsAtBaseline;
  ColumnScratch scratch;
  sums_with(EdgeRow{std::vector<int>(p.width), std::vector<int>(p.width)}, max_shift, columns,
            in.mcu_width, noise2, scratch, none);
  const auto sums_at = [&](int r, ShiftSums& out) -> const ShiftSums* {
    if (r >= rows) return nullptr;
    sums_with(edges[r], max_shift, columns, in.mcu_width, noise2, scratch, out);
    return &out;
  };
  const ShiftSums *above = nullptr, *here = nullptr, *next = sums_at(1, storage[0]),
                  *after = sums_at(2, storage[1]);
  int free_slot = 2;
  // Per shift max_shift + k and start: the bounds of the candidate's scores.
  const std::size_t shifts = 2 * static_cast<std::size_t>(max_shift) + 1;
  std::vector<std::vector<double>> bound_ratio(shifts, std::vector<double>(columns)),
      bound_votes(shifts, std::vector<double>(columns));
  std::vector<double> guard_ratio(shifts), guard_votes(shifts);
  for (int r = 1; r < rows; ++r) {
    above = here;
    here = next;
    next = after;
    // The slot the boundary above row r - 2 used, now out of the window.
    after = sums_at(r + 2, storage[free_slot]);
    free_slot = (free_slot + 1) % 4;
    const bool has_next = next != nullptr;
    const auto range = [&](int k) {
      return std::pair{std::max(0, -k), std::min(columns, columns - k)};
    };
    for (int k = -max_shift; k <= max_shift; ++k) {
      if (k == 0) continue;
      const std::size_t j = static_cast<std::size_t>(max_shift + k);
      const auto [lo, hi] = range(k);
      // The edges above and below lie wholly on one side of a moved area, so neither prefers
      // the shift; a scene that steps along at every row (a brick wall's courses) does, there
      // as well.
      guard_ratio[j] = 1;
      guard_votes[j] = 0;
      for (const ShiftSums* whole : {above, after}) {
        if (whole == nullptr) continue;
        const Piece edge = Over(ViewAt(*whole, max_shift, k), lo, hi);
        guard_ratio[j] = std::max(guard_ratio[j], RatioOf(edge, in.mcu_width, noise2));
        guard_votes[j] = std::max(guard_votes[j], VotesOf(edge));
      }
      (avx2 ? JointScoresAvx2 : JointScoresBaseline)(
          ViewAt(*here, max_shift, k), ViewAt(has_next ? *next : none, max_shift, k), lo, hi,
          has_next, in.mcu_width, noise2, guard_ratio[j], guard_votes[j], bound_ratio[j].data(),
          bound_votes[j].data());
    }
    float best = 0, best_votes = 0;
    // The content moved by k from MCU `start` of the row on, where the bounds do not rule it
    // out.
    const auto judge = [&](int k, int start) {
      const std::size_t j = static_cast<std::size_t>(max_shift + k);
      const auto [lo, hi] = range(k);
      // Each moved piece, the row's from `start` on and the next row's before it, must prefer
      // the shift where long enough to judge; the rest of both edges, which did not move (or
      // moved together), must not prefer it too, as a scene that repeats along the row does.
      double evidence = bound_ratio[j][start];
      double votes = bound_votes[j][start];
      const ShiftView here_k = ViewAt(*here, max_shift, k);
      const ShiftView next_k = ViewAt(has_next ? *next : none, max_shift, k);
      const Piece tail = Over(here_k, start, hi);
      const Piece head = has_next ? Over(next_k, lo, start) : Piece{};
      Piece rest = Over(here_k, lo, start);
      if (has_next) rest += Over(next_k, start, hi);
      for (const Piece* piece : {&tail, &head}) {
        if (piece->columns * kJudgedShareDenominator >= columns) {
          evidence = std::min(evidence, RatioOf(*piece, in.mcu_width, noise2) / guard_ratio[j]);
        }
      }
      if (rest.columns > 0) {
        const double rest_ratio = RatioOf(rest, in.mcu_width, noise2);
        if (rest_ratio > guard_ratio[j]) evidence *= guard_ratio[j] / rest_ratio;
        votes -= std::max(0.0, VotesOf(rest) - guard_votes[j]);
      }
      best = std::max(best, static_cast<float>(evidence));
      best_votes = std::max(best_votes, static_cast<float>(votes));
    };
    // The moved pieces, the row's from `start` on and the next row's before it, must together
    // span enough of a row: the last starts fall short where there is no next row.
    const auto last_start = [&](int k) {
      const auto [lo, hi] = range(k);
      if (has_next) return (hi - lo) * kMinShareDenominator >= columns ? hi - 1 : lo - 1;
      return hi - (columns + kMinShareDenominator - 1) / kMinShareDenominator;
    };
    // The best is the same in any order; the candidates whose bounds are highest come first, so
    // that the bounds stop nearly all the others.
    std::pair<int, int> top_ratio{0, -1}, top_votes{0, -1};
    double top_ratio_bound = 0, top_votes_bound = 0;
    for (int k = -max_shift; k <= max_shift; ++k) {
      if (k == 0) continue;
      const std::size_t j = static_cast<std::size_t>(max_shift + k);
      const int last = last_start(k);
      for (int start = range(k).first; start <= last; ++start) {
        if (bound_ratio[j][start] > top_ratio_bound) {
          top_ratio_bound = bound_ratio[j][start];
          top_ratio = {k, start};
        }
        if (bound_votes[j][start] > top_votes_bound) {
          top_votes_bound = bound_votes[j][start];
          top_votes = {k, start};
        }
      }
    }
    if (top_ratio.second >= 0) judge(top_ratio.first, top_ratio.second);
    if (top_votes.second >= 0) judge(top_votes.first, top_votes.second);
    for (int k = -max_shift; k <= max_shift; ++k) {
      if (k == 0) continue;
      const std::size_t j = static_cast<std::size_t>(max_shift + k);
      const double* ratio_bounds = bound_ratio[j].data();
      const double* votes_bounds = bound_votes[j].data();
      const int last = last_start(k);
      for (int start = range(k).first; start <= last; ++start) {
        // Neither score can exceed its bound: most candidates stop here.
        if (!(ratio_bounds[start] <= best && votes_bounds[start] <= best_votes)) {
          judge(k, start);
        }
      }
    }
    scores.ratio[r] = best;
    scores.votes[r] = best_votes;
  }
  return scores;
}

}  // namespace kz::enhance
