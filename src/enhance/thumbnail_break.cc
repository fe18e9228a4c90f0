// Comparing a picture with its thumbnail.
//
// Each thumbnail sample is set against the mean of the picture's samples it covers. Cameras make
// the thumbnail from the same data but with a tone of their own and resampled their own way, so
// each component's picture means are fitted to the thumbnail's level and slopes, and what the fit
// leaves is the difference. In an intact picture it is noise and the scene's edges, with no order;
// an offset from MCU (R, K) on moves every difference after that MCU by the same amount. The
// samples are ordered as the MCUs are (MCU row by MCU row, across each row), so that the offset's
// area is one run to the end, and the split where the mean moves most is found. Neighbouring
// differences are alike, so the move is judged against how far the means of a thumbnail row's
// worth of samples wander, not against the samples' own spread. An offset moves the differences
// at once, where it starts; a thumbnail whose tone an editor changed across the picture (a
// gradient) drifts from it slowly, which the halves' means turn into a move too, but which
// steps nowhere: the step right at the split is judged as well.
//
// A spliced stretch, or data the decoder misread for long, shows content of its own instead: the
// differences grow many times, with no one level. Their typical size below a split is judged
// against that above it, each against the thumbnail's own detail at its cell, and with the fit
// taken from above the split only (below it the picture has nothing to do with the thumbnail),
// drawn towards the whole picture's where the rows above say little (a sky).
//
// Whether the camera letterboxed the thumbnail is read from the thumbnail alone (bars are flat):
// how well each shape fits says nothing where the picture is damaged.
#include "enhance/thumbnail_break.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace kz::enhance {
namespace {

constexpr int kMaxChannels = 3;
// Fewer thumbnail samples across or down than this say nothing of MCU rows.
constexpr int kMinCells = 8;
// The thumbnail's outermost samples are skipped: its resampling reads past the scene's edge
// its own way, and a bar's edge may lie a sample off where the shapes put it.
constexpr int kBorder = 1;
// Thumbnail rows above a banner's top that are not compared.
constexpr int kBannerCells = 2;
// A difference counts at most this many spreads: the scene's edges, which the two resamplings
// render differently, would otherwise stand for an offset.
constexpr float kClip = 1.5f;
// A wander of run means below this many levels would make a bias of a fraction of a level (a
// tone the line does not fit) read as an offset: a real one is levels.
constexpr double kWanderFloor = 0.5;
// A spread below this many levels would make quantisation read as structure.
constexpr float kSpreadFloor = 0.5f;
// The step at a split is read over this many thumbnail rows' worth of samples on either side.
constexpr std::size_t kStepRows = 8;

struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  // Cells skipped at each side beyond the border: the thumbnail's blocks that hold a bar's edge
  // ring into the scene beside it.
  int skip_top = 0, skip_bottom = 0, skip_left = 0, skip_right = 0;
};

// A JPEG thumbnail's largest block (chroma subsampled 2x2): a bar's edge rings within it.
constexpr int kBlock = 16;

// The cells of [start, start + length) that lie in blocks the edges at start and start + length
// touch: (before, after).
std::pair<int, int> BlocksAtEdges(int start, int length) {
  const int first_clean = (start + kBlock - 1) / kBlock * kBlock;
  const int end = start + length;
  const int last_clean = end / kBlock * kBlock;
  return {first_clean - start, end - last_clean};
}

// One compared cell's first component: the thumbnail's level and slopes there (the fit's terms
// but the constant) and the picture's mean over the cell.
struct Cell {
  float level = 0, across = 0, down = 0, mean = 0;
};

// The differences over a rectangle of the thumbnail, in MCU order, and the MCU row of each.
struct Differences {
  std::vector<std::array<float, kMaxChannels>> value;
  std::vector<Cell> cells;
  std::vector<int> mcu_row;
  std::size_t chunk = 0;  // the samples of one thumbnail row
};

// 1.4826 times the median absolute deviation from the median.
float RobustSpread(std::vector<float> v) {
  if (v.empty()) return kSpreadFloor;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  const float median = *mid;
  for (float& x : v) x = std::fabs(x - median);
  std::nth_element(v.begin(), mid, v.end());
  return std::max(kSpreadFloor, 1.4826f * *mid);
}

// A thumbnail's samples outside r (the first component's) spread by at most this many levels
// where they are bars.
constexpr float kFlatBars = 2.0f;

bool BarsFlat(const Plane8& t, const Rect& r) {
  std::vector<float> outside;
  for (int y = 0; y < t.height; ++y) {
    for (int x = 0; x < t.width; ++x) {
      if (y >= r.y && y < r.y + r.height && x >= r.x && x < r.x + r.width) continue;
      outside.push_back(t.pixels[(static_cast<std::size_t>(y) * t.width + x) * t.channels]);
    }
  }
  return !outside.empty() && RobustSpread(std::move(outside)) <= kFlatBars;
}

constexpr int kTerms = 4;

// Normal equations of a least-squares fit in kTerms terms.
struct Normal {
  std::array<std::array<double, kTerms>, kTerms> a{};
  std::array<double, kTerms> b{};

  void Add(const std::array<double, kTerms>& x, double y) {
    for (int i = 0; i < kTerms; ++i) {
      for (int j = 0; j < kTerms; ++j) a[i][j] += x[i] * x[j];
      b[i] += x[i] * y;
    }
  }
  // Gaussian elimination with partial pivoting; a term that nothing varies (a flat thumbnail's
  // slopes) gets 0.
  std::array<double, kTerms> Solve() const {
    auto m = a;
    auto v = b;
    std::array<double, kTerms> x{};
    std::array<bool, kTerms> used{};
    const double tiny = 1e-9 * (m[0][0] + m[1][1] + m[2][2] + m[3][3] + 1.0);
    for (int col = 0; col < kTerms; ++col) {
      int pivot = col;
      for (int row = col + 1; row < kTerms; ++row) {
        if (std::fabs(m[row][col]) > std::fabs(m[pivot][col])) pivot = row;
      }
      if (std::fabs(m[pivot][col]) <= tiny) continue;
      std::swap(m[pivot], m[col]);
      std::swap(v[pivot], v[col]);
      used[col] = true;
      for (int row = 0; row < kTerms; ++row) {
        if (row == col) continue;
        const double f = m[row][col] / m[col][col];
        for (int k = col; k < kTerms; ++k) m[row][k] -= f * m[col][k];
        v[row] -= f * v[col];
      }
    }
    for (int i = 0; i < kTerms; ++i) x[i] = used[i] ? v[i] / m[i][i] : 0.0;
    return x;
  }
};

// The cells of r that are compared: all but its border, and only rows wholly within the rows
// decoded.
struct Used {
  int x0, x1, y0, y1;
};

Used UsedCells(const Rect& r, int full_height, int decoded_height) {
  int rows = r.height - std::max(kBorder, r.skip_bottom);
  while (rows > 0 &&
         (std::int64_t{rows} * full_height + r.height - 1) / r.height > decoded_height) {
    --rows;
  }
  return {std::max(kBorder, r.skip_left), r.width - std::max(kBorder, r.skip_right),
          std::max(kBorder, r.skip_top), rows};
}

// The picture's sums over one cell row's samples, column by column: a whole picture row adds to
// them in vector registers (uint8 into uint32, exact), and each cell then sums its run of columns
// once per cell row rather than once per picture row.
class ColumnSums {
 public:
  ColumnSums(const Plane8& p, std::size_t first, std::size_t last)
      : p_(p), first_(first), sums_(last - first, 0) {}

  void AddRow(int y) {
    const std::uint8_t* row =
        p_.pixels.data() + static_cast<std::size_t>(y) * p_.width * p_.channels + first_;
    std::uint32_t* sums = sums_.data();
    for (std::size_t i = 0; i < sums_.size(); ++i) sums[i] += row[i];
    ++rows_;
  }

  // Adds the rows gathered to cells [x0, x1) of one cell row (cell column tx covering the
  // picture columns [begin[tx], begin[tx + 1])), then starts over.
  void Flush(const std::vector<int>& begin, int x0, int x1, int channels,
             std::array<std::uint32_t, kMaxChannels>* sum, std::uint32_t* count) {
    if (rows_ == 0) return;
    const auto step = static_cast<std::size_t>(p_.channels);
    for (int tx = x0; tx < x1; ++tx) {
      const std::uint32_t* at = sums_.data() + static_cast<std::size_t>(begin[tx]) * step - first_;
      const std::uint32_t* end =
          sums_.data() + static_cast<std::size_t>(begin[tx + 1]) * step - first_;
      for (; at < end; at += step) {
        for (int c = 0; c < channels; ++c) sum[tx][c] += at[c];
      }
      count[tx] += static_cast<std::uint32_t>(begin[tx + 1] - begin[tx]) * rows_;
    }
    std::fill(sums_.begin(), sums_.end(), 0u);
    rows_ = 0;
  }

 private:
  const Plane8& p_;
  std::size_t first_;
  std::vector<std::uint32_t> sums_;
  std::uint32_t rows_ = 0;
};

Differences Compare(const Plane8& p, int full_height, const Plane8& t, const Rect& r, int channels,
                    int mcu_height, int compared_rows) {
  Differences out;
  const Used u = UsedCells(r, full_height, compared_rows);
  if (u.x1 - u.x0 < 2 || u.y1 - u.y0 < 2) return out;
  // Per cell compared, the picture's sums over the samples it covers: a sample at x lies in cell
  // column x * r.width / p.width, so each cell column covers a run of picture columns.
  const std::size_t cells = static_cast<std::size_t>(r.width) * r.height;
  std::vector<std::array<std::uint32_t, kMaxChannels>> sum(cells);
  std::vector<std::uint32_t> count(cells, 0);
  std::vector<int> begin(r.width + 1);
  for (int tx = 0; tx <= r.width; ++tx) {
    begin[tx] = static_cast<int>((std::int64_t{tx} * p.width + r.width - 1) / r.width);
  }
  ColumnSums columns(p, static_cast<std::size_t>(begin[u.x0]) * p.channels,
                     static_cast<std::size_t>(begin[u.x1]) * p.channels);
  const auto flush = [&](int ty) {
    const std::size_t base = static_cast<std::size_t>(ty) * r.width;
    columns.Flush(begin, u.x0, u.x1, channels, sum.data() + base, count.data() + base);
  };
  int band = -1;
  for (int y = 0; y < p.height; ++y) {
    const auto ty = static_cast<int>(std::int64_t{y} * r.height / full_height);
    if (ty >= u.y1) break;
    if (ty < u.y0) continue;
    if (ty != band && band >= 0) flush(band);
    band = ty;
    columns.AddRow(y);
  }
  if (band >= 0) flush(band);
  const auto mean = [&](int tx, int ty, int c) {
    const std::size_t i = static_cast<std::size_t>(ty) * r.width + tx;
    return static_cast<float>(static_cast<double>(sum[i][c]) / count[i]);
  };
  const auto thumb = [&](int tx, int ty, int c) {
    return static_cast<float>(
        t.pixels[(static_cast<std::size_t>(r.y + ty) * t.width + r.x + tx) * t.channels + c]);
  };
  // Per component, the picture's means fitted by least squares over the cells compared to a line
  // in the thumbnail's level and its slopes across and down: the slopes take up what a sample's
  // shift between the two resamplings leaves along gradients (a sky), which no offset follows.
  const auto terms = [&](int tx, int ty, int c) {
    return std::array<double, kTerms>{1.0, thumb(tx, ty, c),
                                      0.5 * (thumb(tx + 1, ty, c) - thumb(tx - 1, ty, c)),
                                      0.5 * (thumb(tx, ty + 1, c) - thumb(tx, ty - 1, c))};
  };
  std::array<std::array<double, kTerms>, kMaxChannels> fit{};
  for (int c = 0; c < channels; ++c) {
    Normal normal;
    for (int ty = u.y0; ty < u.y1; ++ty) {
      for (int tx = u.x0; tx < u.x1; ++tx) normal.Add(terms(tx, ty, c), mean(tx, ty, c));
    }
    fit[c] = normal.Solve();
  }
  // MCU order: the thumbnail rows whose centres fall in one MCU row, column by column.
  const auto band_of = [&](int ty) {
    return static_cast<int>((2 * std::int64_t{ty} + 1) * full_height /
                            (2 * std::int64_t{r.height}) / mcu_height);
  };
  out.chunk = static_cast<std::size_t>(u.x1 - u.x0);
  for (int first = u.y0; first < u.y1;) {
    const int band = band_of(first);
    int last = first + 1;
    while (last < u.y1 && band_of(last) == band) ++last;
    for (int tx = u.x0; tx < u.x1; ++tx) {
      for (int ty = first; ty < last; ++ty) {
        std::array<float, kMaxChannels> d{};
        for (int c = 0; c < channels; ++c) {
          const auto x = terms(tx, ty, c);
          double model = 0;
          for (int k = 0; k < kTerms; ++k) model += fit[c][k] * x[k];
          d[c] = static_cast<float>(mean(tx, ty, c) - model);
        }
        const auto x = terms(tx, ty, 0);
        out.cells.push_back({static_cast<float>(x[1]), static_cast<float>(x[2]),
                             static_cast<float>(x[3]), mean(tx, ty, 0)});
        out.value.push_back(d);
        out.mcu_row.push_back(band);
      }
    }
    first = last;
  }
  return out;
}

// The split of v (at least min_run on either side) where the mean moves most, as a z value
// against spread; the split's index and the move there.
struct Split {
  float z = 0;
  std::size_t at = 0;
  double move = 0;
};
Split StrongestSplit(const std::vector<float>& v, std::size_t min_run, float spread) {
  const std::size_t n = v.size();
  Split best;
  if (n < 2 * min_run) return best;
  double total = 0;
  for (const float x : v) total += x;
  double before = 0;
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= min_run && n - i >= min_run) {
      const double nb = static_cast<double>(i), na = static_cast<double>(n - i);
      const double move = (total - before) / na - before / nb;
      const auto z =
          static_cast<float>(std::fabs(move) / (spread * std::sqrt(1.0 / nb + 1.0 / na)));
      if (z > best.z) best = {z, i, move};
    }
    before += v[i];
  }
  return best;
}

// How far the means of runs of chunk samples of v wander in the picture itself: neighbouring
// differences are alike (the scene's edges, a tone the line did not fit), so that thousands of
// samples that share a bias of a fraction of a level would otherwise pass for an offset. Read
// from consecutive runs' differences, which an offset's own step touches once only; 0 where v
// holds too few runs.
double Wander(const std::vector<float>& v, std::size_t chunk) {
  if (chunk == 0 || v.size() < 4 * chunk) return 0;
  std::vector<double> means;
  for (std::size_t i = 0; i + chunk <= v.size(); i += chunk) {
    double sum = 0;
    for (std::size_t k = i; k < i + chunk; ++k) sum += v[k];
    means.push_back(sum / static_cast<double>(chunk));
  }
  std::vector<float> steps;
  for (std::size_t i = 1; i < means.size(); ++i) {
    steps.push_back(static_cast<float>(std::fabs(means[i] - means[i - 1])));
  }
  const auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
  std::nth_element(steps.begin(), mid, steps.end());
  return std::max(kWanderFloor, 1.4826 * *mid / std::sqrt(2.0));
}

// A move between the means of nb samples and of na samples, against the wander of runs of chunk.
float MoveZ(double move, std::size_t nb, std::size_t na, std::size_t chunk, double wander) {
  const auto runs = static_cast<double>(chunk);
  return static_cast<float>(std::fabs(move) / (wander * std::sqrt(runs / static_cast<double>(nb) +
                                                                  runs / static_cast<double>(na))));
}

// The move between the `width` samples on either side of the split (fewer at v's ends), as a z
// value of the same kind, negative where it goes against the split's move.
float StepZ(const std::vector<float>& v, const Split& split, std::size_t width, std::size_t chunk,
            double wander) {
  const std::size_t lo = split.at > width ? split.at - width : 0;
  const std::size_t hi = std::min(v.size(), split.at + width);
  double before = 0, after = 0;
  for (std::size_t i = lo; i < split.at; ++i) before += v[i];
  for (std::size_t i = split.at; i < hi; ++i) after += v[i];
  const std::size_t nb = split.at - lo, na = hi - split.at;
  const double step = after / static_cast<double>(na) - before / static_cast<double>(nb);
  const float z = MoveZ(step, nb, na, chunk, wander);
  return step * split.move < 0 ? -z : z;
}

// Where the picture stops resembling the thumbnail at all. A split is tried only below this many
// thumbnail rows: the fit above it needs a few rows of the scene, or it extrapolates a sky's.
constexpr std::size_t kGarbageRowsAbove = 6;
// At most this many cells, evenly taken, are fitted: the fit has four terms, and a camera's
// thumbnail holds some 19,000 cells.
constexpr std::size_t kGarbageCells = 2048;
// Up to this many splits are each tried; beyond, every few first and then those around the best.
constexpr std::size_t kGarbageSplits = 24;
// A difference counts against the thumbnail's own detail at its cell: levels of noise and
// resampling, and a share of the thumbnail's slopes there (the two resamplings place an edge
// differently).
constexpr float kGarbageNoise = 3.0f;
constexpr float kGarbageDetail = 1.0f;
// And the gain is known to this share: a cell far in level from those the fit was taken over may
// miss by that share of the distance (a date strip's black below a meadow).
constexpr float kGainShare = 0.1f;
// Above the split a typical difference counts as at least this share of the scale: a flat scene
// (sky, a black bar) matches its thumbnail almost exactly.
constexpr float kGarbageFloor = 0.25f;
// The fit drops the cells it misses by more than this many spreads, twice: the scene's edges.
constexpr float kGarbageTrim = 3.0f;
constexpr int kGarbageTrimRounds = 2;

float Median(std::vector<float>& v, std::size_t begin, std::size_t end) {
  const auto first = v.begin() + static_cast<std::ptrdiff_t>(begin);
  const auto mid = first + static_cast<std::ptrdiff_t>((end - begin) / 2);
  std::nth_element(first, mid, v.begin() + static_cast<std::ptrdiff_t>(end));
  return *mid;
}

std::array<double, kTerms> TermsOf(const Cell& c) {
  return {1.0, c.level, c.across, c.down};
}

double Model(const std::array<double, kTerms>& fit, const Cell& c) {
  return fit[0] + fit[1] * c.level + fit[2] * c.across + fit[3] * c.down;
}

// The picture's means over cells [0, end) fitted to the thumbnail, by least squares over the
// cells the fit does not miss by far; with a prior, the level's and slopes' factors are drawn
// towards the prior's as strongly as cells that spread by kPriorSpread levels would draw them.
// A few rows of sky say nothing of them, and a fit to noise there would make the scene below
// look unlike its thumbnail.
constexpr double kPriorSpread = 10.0;

// How far a fit may miss a cell it keeps, from the misses (reordered) of those it kept.
float TrimLimit(std::vector<float>& misses) {
  return kGarbageTrim * std::max(kSpreadFloor, 1.4826f * Median(misses, 0, misses.size()));
}

// The normal equations over cells [0, i) for each i: the first round of every split's fit.
std::vector<Normal> PrefixNormals(const std::vector<Cell>& cells) {
  std::vector<Normal> out(cells.size() + 1);
  for (std::size_t i = 0; i < cells.size(); ++i) {
    out[i + 1] = out[i];
    out[i + 1].Add(TermsOf(cells[i]), cells[i].mean);
  }
  return out;
}

struct FitScratch {
  std::vector<float> residual, kept_residual;
  std::vector<char> kept;
};

std::array<double, kTerms> TrimmedFit(const std::vector<Cell>& cells, std::size_t end,
                                      const Normal& all, FitScratch& scratch,
                                      const std::array<double, kTerms>* prior = nullptr,
                                      float fixed_limit = 0) {
  const auto solve = [&](Normal normal, std::size_t n) {
    if (prior != nullptr) {
      const double weight = static_cast<double>(n) * kPriorSpread * kPriorSpread;
      for (int k = 1; k < kTerms; ++k) {
        normal.a[k][k] += weight;
        normal.b[k] += weight * (*prior)[k];
      }
    }
    return normal.Solve();
  };
  auto fit = solve(all, end);
  auto& kept = scratch.kept;
  kept.assign(end, 1);
  for (int round = 0; round < kGarbageTrimRounds; ++round) {
    auto& r = scratch.residual;
    r.resize(end);
    for (std::size_t i = 0; i < end; ++i) {
      r[i] = static_cast<float>(std::fabs(cells[i].mean - Model(fit, cells[i])));
    }
    float limit = fixed_limit;
    if (limit <= 0) {
      auto& k = scratch.kept_residual;
      k.clear();
      for (std::size_t i = 0; i < end; ++i) {
        if (kept[i]) k.push_back(r[i]);
      }
      if (k.empty()) return fit;
      limit = TrimLimit(k);
    }
    Normal normal;
    std::size_t n = 0;
    for (std::size_t i = 0; i < end; ++i) {
      kept[i] = r[i] <= limit;
      if (kept[i]) {
        normal.Add(TermsOf(cells[i]), cells[i].mean);
        ++n;
      }
    }
    fit = solve(normal, n);
  }
  return fit;
}

// The fit over every cell, its gain taken by orthogonal regression over the cells it fits well:
// least squares shrinks the gain by the thumbnail's own error (its resampling, its
// quantisation), which would make a scene's darkest and brightest parts look unlike it.
struct Whole {
  std::array<double, kTerms> fit{};
  float trim = 0;  // beyond this miss a cell is the scene's edge or damage, not the fit's to take
};

Whole WholeFit(const std::vector<Cell>& cells, const Normal& all, FitScratch& fs,
               std::vector<float>& scratch) {
  auto fit = TrimmedFit(cells, cells.size(), all, fs);
  scratch.clear();
  for (const Cell& c : cells) {
    scratch.push_back(static_cast<float>(std::fabs(c.mean - Model(fit, c))));
  }
  const float limit = TrimLimit(scratch);
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (const Cell& c : cells) {
    if (std::fabs(c.mean - Model(fit, c)) > limit) continue;
    const double x = c.level, y = c.mean - fit[2] * c.across - fit[3] * c.down;
    n += 1;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  if (n < 2) return {fit, limit};
  const double vxx = sxx - sx * sx / n, vyy = syy - sy * sy / n, vxy = sxy - sx * sy / n;
  if (vxy > 0) {
    fit[1] = (vyy - vxx + std::sqrt((vyy - vxx) * (vyy - vxx) + 4 * vxy * vxy)) / (2 * vxy);
    fit[0] = (sy - fit[1] * sx) / n;
  }
  return {fit, limit};
}

// Each cell's difference from the thumbnail under fit, against the thumbnail's detail there.
void Unlikeness(const std::vector<Cell>& cells, const std::array<double, kTerms>& fit, float level,
                std::vector<float>& out) {
  out.resize(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const Cell& c = cells[i];
    out[i] = static_cast<float>(std::fabs(c.mean - Model(fit, c))) /
             (kGarbageNoise + kGarbageDetail * (std::fabs(c.across) + std::fabs(c.down)) +
              kGainShare * std::fabs(c.level - level));
  }
}

// The mean thumbnail level over the cells of a fit's normal equations.
float MeanLevel(const Normal& normal) {
  return normal.a[0][0] > 0 ? static_cast<float>(normal.a[0][1] / normal.a[0][0]) : 0.0f;
}

// The typical unlikeness of cells [split, end) and of [0, split), the fit taken over [0, split).
struct Unlike {
  std::array<double, kTerms> fit{};
  float below = 0, above = 0;
  float Ratio() const { return below / std::max(kGarbageFloor, above); }
};

Unlike UnlikeAt(const std::vector<Cell>& cells, std::size_t split, const Normal& above,
                const Whole& whole, FitScratch& fs, std::vector<float>& scratch) {
  const auto fit = TrimmedFit(cells, split, above, fs, &whole.fit, whole.trim);
  Unlikeness(cells, fit, MeanLevel(above), scratch);
  const float below = Median(scratch, split, cells.size());
  return {fit, below, Median(scratch, 0, split)};
}

// The MCU row from which the picture stops resembling the thumbnail, and by how much.
std::pair<float, int> GarbageSplit(const Differences& d) {
  const std::size_t stride = (d.cells.size() + kGarbageCells - 1) / kGarbageCells;
  std::vector<Cell> cells;
  std::vector<int> rows;
  for (std::size_t i = 0; i < d.cells.size(); i += stride) {
    cells.push_back(d.cells[i]);
    rows.push_back(d.mcu_row[i]);
  }
  // The first cell of each MCU row below the first few thumbnail rows.
  const std::size_t above = kGarbageRowsAbove * d.chunk / stride;
  std::vector<std::size_t> splits;
  for (std::size_t i = std::max<std::size_t>(above, 1); i < cells.size(); ++i) {
    if (rows[i] != rows[i - 1]) splits.push_back(i);
  }
  if (splits.empty()) return {0.0f, -1};
  std::vector<float> scratch;
  FitScratch fs;
  const std::vector<Normal> prefix = PrefixNormals(cells);
  // The fit over the whole picture is the prior: where the damage is, the trim drops most of it.
  const auto whole = WholeFit(cells, prefix.back(), fs, scratch);
  std::vector<Unlike> tried(splits.size(), Unlike{.below = -1});
  const auto ratio = [&](std::size_t k) {
    if (tried[k].below < 0) {
      tried[k] = UnlikeAt(cells, splits[k], prefix[splits[k]], whole, fs, scratch);
    }
    return tried[k].Ratio();
  };
  // The ratio rises towards the split where the picture leaves the thumbnail and falls beyond it
  // (the fit takes in more of the damage): a coarse pass finds its neighbourhood.
  const std::size_t step = (splits.size() + kGarbageSplits - 1) / kGarbageSplits;
  std::size_t best = 0;
  for (std::size_t k = 0; k < splits.size(); k += step) {
    if (ratio(k) > ratio(best)) best = k;
  }
  const std::size_t lo = best >= step ? best - step + 1 : 0;
  const std::size_t hi = std::min(splits.size(), best + step);
  for (std::size_t k = lo; k < hi; ++k) {
    if (ratio(k) > ratio(best)) best = k;
  }
  // Content of its own often starts less unlike the thumbnail than it grows (the DC values wander
  // off as the decoder reads on), so the split that judges best may lie a row or two below where
  // it starts: it moves up over every MCU row just above it that is typically more unlike the
  // thumbnail than halfway (in ratio) between above and below.
  const Unlike& u = tried[best];
  const float halfway = std::sqrt(std::max(kGarbageFloor, u.above) * u.below);
  Unlikeness(cells, u.fit, MeanLevel(prefix[splits[best]]), scratch);
  std::size_t first = best;
  while (first > 0 && Median(scratch, splits[first - 1], splits[first]) > halfway) --first;
  return {u.Ratio(), rows[splits[first]]};
}

}  // namespace

ThumbnailBreak ScoreAgainstThumbnail(const ThumbnailInput& in) {
  ThumbnailBreak out;
  if (in.picture == nullptr || in.thumbnail == nullptr || in.mcu_height <= 0) return out;
  const Plane8& p = *in.picture;
  const Plane8& t = *in.thumbnail;
  const int full_height = in.output_height;
  const int channels = std::min({p.channels, t.channels, kMaxChannels});
  if (channels < 1 || p.width <= 0 || p.height <= 0 || full_height < p.height ||
      t.width < kMinCells || t.height < kMinCells) {
    return out;
  }
  // The whole thumbnail, or the picture's shape fitted inside it between bars, as cameras do
  // where the shapes differ.
  std::vector<Rect> shapes{{0, 0, t.width, t.height}};
  const std::int64_t across = std::int64_t{p.width} * t.height;
  const std::int64_t down = std::int64_t{full_height} * t.width;
  if (across > down) {
    const auto h = static_cast<int>((down + p.width / 2) / p.width);
    if (h != t.height) {
      const int y = (t.height - h) / 2;
      const auto [top, bottom] = BlocksAtEdges(y, h);
      shapes.push_back({0, y, t.width, h, top, bottom, 0, 0});
    }
  } else if (across < down) {
    const auto w = static_cast<int>((across + full_height / 2) / full_height);
    if (w != t.width) {
      const int x = (t.width - w) / 2;
      const auto [left, right] = BlocksAtEdges(x, w);
      shapes.push_back({x, 0, w, t.height, 0, 0, left, right});
    }
  }
  // Which of the two the camera wrote shows in the thumbnail alone (see the top).
  const Rect& r = shapes.size() > 1 && BarsFlat(t, shapes[1]) ? shapes[1] : shapes[0];
  if (r.width < kMinCells || r.height < kMinCells || r.width > p.width || r.height > full_height) {
    return out;
  }
  // The picture's rows compared (at most its own): above a banner, the thumbnail rows its edge
  // blends into (a resampling filter's reach) are left out too.
  const int compared_rows =
      in.banner_top >= p.height
          ? p.height
          : static_cast<int>(std::max<std::int64_t>(
                0, in.banner_top -
                       (std::int64_t{kBannerCells} * full_height + r.height - 1) / r.height));
  const Differences best = Compare(p, full_height, t, r, channels, in.mcu_height, compared_rows);
  if (best.value.size() < 2) return out;
  out.compared = true;
  std::tie(out.garbage, out.garbage_mcu_row) = GarbageSplit(best);
  const std::size_t min_run = best.value.size() / 50 + 1;
  std::vector<float> v(best.value.size());
  for (int c = 0; c < channels; ++c) {
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = best.value[i][c];
    const float spread = RobustSpread(v);
    const float clip = kClip * spread;
    for (float& x : v) x = std::clamp(x, -clip, clip);
    const Split split = StrongestSplit(v, min_run, spread);
    const double wander = Wander(v, best.chunk);
    if (wander <= 0 || split.at == 0) continue;
    const float z = MoveZ(split.move, split.at, v.size() - split.at, best.chunk, wander);
    if (z > out.evidence) {
      out.evidence = z;
      out.step = StepZ(v, split, kStepRows * best.chunk, best.chunk, wander);
      out.mcu_row = best.mcu_row[split.at];
    }
  }
  return out;
}

}  // namespace kz::enhance
