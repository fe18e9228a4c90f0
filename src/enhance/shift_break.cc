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
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace kz::enhance {
namespace {

// The noise a misfit is judged against never falls below this (in levels): a flat picture's
// quantisation noise is no structure to match.
constexpr float kNoiseFloor = 1.5f;
// A candidate's edges must span at least this share of a row: a few MCUs prove nothing.
constexpr int kMinShareDenominator = 2;
// Narrower pictures are not judged: their rows hold too few MCUs to tell a shift from the scene.
constexpr int kMinColumns = 16;
// A moved piece spanning at least this share of a row is judged on its own too.
constexpr int kJudgedShareDenominator = 4;
// The spread of columns' votes counts as at least this much: a stretch of columns that all vote
// alike (flat ones vote 0) proves no more than their number.
constexpr double kMinVoteVariance = 0.05;

// The two pixel rows either side of the edge above pixel row y.
struct EdgeRow {
  std::vector<int> from_below, from_above;
};

EdgeRow EdgeAt(const Plane8& p, int channel, int y) {
  const std::size_t stride = static_cast<std::size_t>(p.width) * p.channels;
  const std::uint8_t* at = p.pixels.data() + stride * y + channel;
  const std::uint8_t* above = at - stride;
  EdgeRow e{std::vector<int>(p.width), std::vector<int>(p.width)};
  for (int x = 0; x < p.width; ++x) {
    const std::size_t i = static_cast<std::size_t>(x) * p.channels;
    e.from_below[x] = at[i];
    e.from_above[x] = above[i];
  }
  return e;
}

// Sums over some edge pixels of the row below the edge (u) and the row above it (v), their
// squares and their product.
struct Moments {
  double u = 0, uu = 0, v = 0, vv = 0, uv = 0;
  Moments& operator+=(const Moments& o) {
    u += o.u;
    uu += o.uu;
    v += o.v;
    vv += o.vv;
    uv += o.uv;
    return *this;
  }
  Moments operator-(const Moments& o) const {
    return {u - o.u, uu - o.uu, v - o.v, vv - o.vv, uv - o.uv};
  }
};

// Per boundary and shift, prefix sums over the full MCU columns (columns + 1 entries each): of
// the moments, and of each column's own vote for the shift and its square.
struct ShiftSums {
  std::vector<Moments> moments;
  std::vector<double> votes, squares;
};

// 1.4826 times the median absolute edge measure in place: the picture's own edge noise.
float EdgeNoise(const std::vector<EdgeRow>& edges, int columns, int mcu_width) {
  std::vector<int> values;
  for (const EdgeRow& e : edges) {
    for (int x = 0; x < columns * mcu_width; ++x) {
      values.push_back(std::abs(e.from_below[x] - e.from_above[x]));
    }
  }
  if (values.empty()) return kNoiseFloor;
  auto mid = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), mid, values.end());
  return std::max(kNoiseFloor, 1.4826f * static_cast<float>(*mid));
}

double Misfit(const Moments& m, double n, double floor);

// Edges read shifted and in place, over some columns.
struct Piece {
  Moments shifted, in_place;
  double votes = 0, squares = 0;
  int columns = 0;
  void Add(const ShiftSums& shifted_sums, const ShiftSums& in_place_sums, int begin, int end) {
    if (end <= begin) return;
    shifted += shifted_sums.moments[end] - shifted_sums.moments[begin];
    in_place += in_place_sums.moments[end] - in_place_sums.moments[begin];
    votes += shifted_sums.votes[end] - shifted_sums.votes[begin];
    squares += shifted_sums.squares[end] - shifted_sums.squares[begin];
    columns += end - begin;
  }
  void Join(const Piece& o) {
    shifted += o.shifted;
    in_place += o.in_place;
    votes += o.votes;
    squares += o.squares;
    columns += o.columns;
  }
  // The misfit in place over the misfit shifted.
  double Ratio(int mcu_width, double noise2) const {
    const double n = static_cast<double>(columns) * mcu_width;
    return Misfit(in_place, n, n * noise2) / Misfit(shifted, n, n * noise2);
  }

  // How firmly the columns vote for the shift: their mean vote over its standard error.
  double Votes() const {
    const double n = columns;
    const double variance = std::max(kMinVoteVariance, (squares - votes * votes / n) / n);
    return votes / std::sqrt(variance * n);
  }
};

// How much of the two sides' structure their difference leaves, about its mean: near 1 for
// sides that have nothing to do with each other, near 0 where one continues the other. A side
// without structure (a black strip) explains nothing, however well it fits another.
double Misfit(const Moments& m, double n, double floor) {
  const double var_u = m.uu - m.u * m.u / n;
  const double var_v = m.vv - m.v * m.v / n;
  const double cov = m.uv - m.u * m.v / n;
  return (var_u + var_v - 2 * cov + floor) / (var_u + var_v + floor);
}

// Per shift max_shift + k: the prefix sums of one boundary. A column votes for a shift by the log
// of its misfit in place over its misfit shifted, each about the column's own mean: busy scenes
// (foliage) continue across a single row only loosely, so no stretch fits much better than
// another as a whole, but column after column prefers the shift.
std::vector<ShiftSums> SumsAt(const EdgeRow& e, int max_shift, int columns, int mcu_width,
                              double noise2) {
  // Each column's own sums of either row; only the product depends on the shift.
  std::vector<Moments> own(columns);
  for (int c = 0; c < columns; ++c) {
    std::int64_t u = 0, uu = 0, v = 0, vv = 0;
    for (int x = c * mcu_width; x < (c + 1) * mcu_width; ++x) {
      u += e.from_below[x];
      uu += e.from_below[x] * e.from_below[x];
      v += e.from_above[x];
      vv += e.from_above[x] * e.from_above[x];
    }
    own[c] = {static_cast<double>(u), static_cast<double>(uu), static_cast<double>(v),
              static_cast<double>(vv), 0.0};
  }
  const auto product = [&](int c, int shift) {
    std::int64_t uv = 0;
    const int d = shift * mcu_width;
    for (int x = c * mcu_width; x < (c + 1) * mcu_width; ++x) {
      uv += e.from_below[x] * e.from_above[x + d];
    }
    return static_cast<double>(uv);
  };
  std::vector<Moments> in_place(columns);
  for (int c = 0; c < columns; ++c) {
    in_place[c] = own[c];
    in_place[c].uv = product(c, 0);
  }
  std::vector<ShiftSums> out(2 * max_shift + 1);
  const double n = mcu_width;
  for (int k = -max_shift; k <= max_shift; ++k) {
    ShiftSums& s = out[max_shift + k];
    s.moments.assign(columns + 1, Moments{});
    s.votes.assign(columns + 1, 0.0);
    s.squares.assign(columns + 1, 0.0);
    for (int c = 0; c < columns; ++c) {
      // Columns whose partner lies outside the picture add nothing; no candidate reaches them.
      Moments m;
      double vote = 0;
      if (c + k >= 0 && c + k < columns) {
        m = {own[c].u, own[c].uu, own[c + k].v, own[c + k].vv,
             k == 0 ? in_place[c].uv : product(c, k)};
        vote = std::log(Misfit(in_place[c], n, n * noise2) / Misfit(m, n, n * noise2));
      }
      s.moments[c + 1] = s.moments[c];
      s.moments[c + 1] += m;
      s.votes[c + 1] = s.votes[c] + vote;
      s.squares[c + 1] = s.squares[c] + vote * vote;
    }
  }
  return out;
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
  if (rows < 2 || columns < kMinColumns) return scores;
  // edges[r] is the edge above MCU row r (edges[0] unused).
  std::vector<EdgeRow> edges(rows);
  for (int r = 1; r < rows; ++r) {
    edges[r] = EdgeAt(p, in.channel, r * in.mcu_height);
  }
  const float noise = EdgeNoise({edges.begin() + 1, edges.end()}, columns, in.mcu_width);
  const double noise2 = static_cast<double>(noise) * noise;
  const int max_shift = std::min(kMaxShiftMcus, columns - 1);
  // Per shift max_shift + k, for the edges above row r and above row r + 1.
  const auto sums_at = [&](int r) {
    return SumsAt(edges[r], max_shift, columns, in.mcu_width, noise2);
  };
  // The boundaries above rows r - 1 to r + 2 (empty where there is none).
  std::vector<ShiftSums> above, here, next = sums_at(1),
                                      after = rows > 2 ? sums_at(2) : std::vector<ShiftSums>{};
  for (int r = 1; r < rows; ++r) {
    above = std::move(here);
    here = std::move(next);
    next = std::move(after);
    after = r + 2 < rows ? sums_at(r + 2) : std::vector<ShiftSums>{};
    const bool has_next = !next.empty();
    const ShiftSums& here0 = here[max_shift];
    float best = 0, best_votes = 0;
    for (int k = -max_shift; k <= max_shift; ++k) {
      if (k == 0) continue;
      const int lo = std::max(0, -k), hi = std::min(columns, columns - k);
      const ShiftSums& here_k = here[max_shift + k];
      // The edges above and below lie wholly on one side of a moved area, so neither prefers
      // the shift; a scene that steps along at every row (a brick wall's courses) does, there
      // as well.
      double guard_ratio = 1, guard_votes = 0;
      for (const std::vector<ShiftSums>* whole : {&above, &after}) {
        if (whole->empty()) continue;
        Piece edge;
        edge.Add((*whole)[max_shift + k], (*whole)[max_shift], lo, hi);
        guard_ratio = std::max(guard_ratio, edge.Ratio(in.mcu_width, noise2));
        guard_votes = std::max(guard_votes, edge.Votes());
      }
      for (int start = lo; start < hi; ++start) {
        // The two moved pieces, the row's from `start` on and the next row's before it, must
        // each prefer the shift where long enough to judge; the rest of both edges, which did
        // not move (or moved together), must not prefer it too, as a scene that repeats along
        // the row does.
        Piece tail, head;
        tail.Add(here_k, here0, start, hi);
        if (has_next) head.Add(next[max_shift + k], next[max_shift], lo, start);
        if ((tail.columns + head.columns) * kMinShareDenominator < columns) continue;
        Piece both = tail;
        both.Join(head);
        // Neither score can exceed the pieces' joint one over the guard: most candidates stop
        // here.
        double evidence = both.Ratio(in.mcu_width, noise2) / guard_ratio;
        double votes = both.Votes() - guard_votes;
        if (evidence <= best && votes <= best_votes) continue;
        Piece rest;
        rest.Add(here_k, here0, lo, start);
        if (has_next) rest.Add(next[max_shift + k], next[max_shift], start, hi);
        for (const Piece* piece : {&tail, &head}) {
          if (piece->columns * kJudgedShareDenominator >= columns) {
            evidence = std::min(evidence, piece->Ratio(in.mcu_width, noise2) / guard_ratio);
          }
        }
        if (rest.columns > 0) {
          const double rest_ratio = rest.Ratio(in.mcu_width, noise2);
          if (rest_ratio > guard_ratio) evidence *= guard_ratio / rest_ratio;
          votes -= std::max(0.0, rest.Votes() - guard_votes);
        }
        best = std::max(best, static_cast<float>(evidence));
        best_votes = std::max(best_votes, static_cast<float>(votes));
      }
    }
    scores.ratio[r] = best;
    scores.votes[r] = best_votes;
  }
  return scores;
}

}  // namespace kz::enhance
