// Finding a block that one misread byte turned, by putting the byte right.
//
// Every component's blocks are read with the position of each one's first and last bit, and
// transformed back to samples, plane by plane. A luma block whose data was misread and that the
// decoder got over by its own end shows terms at places the scene does not: its edges jump against
// its neighbours' samples far beyond what the slopes on either side predict, and less without the
// terms after some one (the misread symbol's). The blocks whose edges jump most, and that such a
// cut joins best, are candidates. For each, every byte of its data is given every other value in
// turn; a value under which the block still ends at the same bit with the same DC leaves every
// other block as it is, and the one whose edges then jump least is the best mend. A misread one is
// joined as well as its neighbours by the true byte.
//
// A byte misread may turn the block's DC too. Each later block's DC is read as a difference from
// the one before, so the offset then lasts: every later block of the plane (in data order) shows
// it, and the edges between them and the earlier ones step. A mend that turns the DC back turns
// all of them back, and is judged along that boundary as well as along the block's own edges: an
// intact block's DC turned makes a step there, which no chance join makes up for. In a small
// picture the blocks along whose later neighbours' edges the plane steps most are tried as well,
// whether or not their own edges jump. So are the chroma planes' blocks of any picture, and only
// those (see Search).
//
// In a small picture, a misread may run on from the block into the next component's blocks of
// its MCU, or from those of the MCU before into it, and come back in step there: the true byte then
// ends the block elsewhere than as read, or lies before it. Such mends read the blocks around it in
// its MCU until the data is back in step, count the odds of the other blocks' terms with its own,
// and are judged apart from the plain ones (so many more mends would make a better best by chance).
//
// An intact block can hold a detail of its own (a highlight, a dot) that some byte takes away,
// joining it better. But that mend spends the block's bits on terms where the picture's blocks
// seldom hold them, while the true byte of a misread block puts back the picture's kind of
// terms: a best mend's join is weighed by how much likelier its terms are than those read, by
// the odds of each term's size at its position over the picture's own luma blocks.
#include "enhance/misread_block.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "enhance/block_plane.h"
#include "enhance/scan_tables.h"

namespace kz::enhance {
namespace {

using namespace misread;  // the plane is this search's own vocabulary

// The blocks whose edges jump most that are tried: a misread block lies among the first few in a
// smooth picture, further down where the scene has edges of its own (in larger pictures above
// all).
constexpr int kCandidates = 32;
// Each byte of a candidate's data costs 254 decodes of it: longer blocks (rare below quality 98)
// are left alone, so that made-up data cannot make the search slow.
constexpr std::size_t kMaxBlockBytes = 48;
// A block whose edges jump less than this many times the typical block's is not tried: no mend
// could join it more than that, a fraction of the strongest evidence over intact pictures (that
// the thresholds are fitted on), which only terms some dozens of nats likelier would make up.
constexpr float kMisreadWorthTrying = 4.0f;
// How much likelier (natural log of the odds) the best mend's terms must be than those read to
// count e times its join, in small pictures and in others: an intact block's best mend is hardly
// ever likelier at all, a misread one's mostly by several nats, and where by a dozen or more, a
// weaker join tells it. A larger picture holds more intact blocks that some mend makes likelier.
constexpr float kSmallNatsPerFold = 8.0f;
constexpr float kNatsPerFold = 16.0f;
// The byte values tried in a picture at most, its candidates in turn (most pictures take a
// fraction; noise-laden ones, whose every block is long and jumps, would take some times more).
constexpr std::size_t kTrialBudget = std::size_t{1} << 16;
// The blocks of a small picture tried for where an offset that lasts begins, beside the
// candidates, and the byte values tried among them at most (the block where one begins mostly
// comes first or second; each takes the bytes of the blocks before it in its MCU too).
constexpr int kOffsetCandidates = 16;
constexpr std::size_t kOffsetTrialBudget = std::size_t{1} << 15;
// How many times better some cut of a candidate's terms must join it to be tried.
constexpr float kCutJoins = 1.5f;
// A block judged along fewer edge samples than three of its sides hold (a corner's two) is not
// tried: so loosely held, some byte joins an intact block far better by chance.
constexpr int kMinEdgeSamples = 24;
// A typical block's jump below this (squared levels per edge sample) would make quantisation
// noise read as a mend in very flat pictures.
constexpr float kTypicalFloor = 1.0f;

// The log odds of each size of term at each zigzag position over some blocks, a size's value bits
// included (each halves them).
class TermOdds {
 public:
  explicit TermOdds(const TermCounts& counts) {
    for (int k = 1; k < 64; ++k) {
      float total = 0;
      // A size never seen is unlikely, not impossible.
      for (const float c : counts.count[k]) total += c + 0.5f;
      for (int n = 0; n < TermCounts::kSizes; ++n) {
        log_odds_[k][n] =
            std::log((counts.count[k][n] + 0.5f) / total) - static_cast<float>(n) * 0.6931472f;
      }
    }
  }
  float Of(const Coefficients& z) const {
    float sum = 0;
    for (int k = 1; k < 64; ++k) sum += log_odds_[k][TermCounts::Size(z[k])];
    return sum;
  }

 private:
  std::array<std::array<float, TermCounts::kSizes>, 64> log_odds_{};
};

// Reads a candidate block with one byte of its data changed. Past the byte the data is the
// block's own, so a decode that reaches a step the block as read took (the same bit, the same
// index) reads on as it did, and one that reaches a step from which an earlier trial broke down
// (or ended elsewhere) does so too: most trials read only the symbols the byte holds. A decode may
// read up to bit `reach` (past the block's end where it may run on into the next blocks).
class MendReader {
 public:
  enum class Outcome {
    kInStep,     // keeps the rules and ends where the block as read does
    kElsewhere,  // keeps the rules and ends elsewhere (z and end() tell)
    kEndsApart,  // ends elsewhere as an earlier trial did (where end() tells; z not read)
    kBreaks,
  };

  MendReader(const std::vector<std::uint8_t>& bytes, const scan::ScanComponent& sc,
             const Block& block, std::size_t reach)
      : sc_(sc),
        block_(block),
        reach_(reach),
        index_as_read_(reach - block.start + 1, -1),
        breaks_(reach - block.start + 1, 0),
        apart_(reach - block.start + 1, 0) {
    Bits in(bytes, block.start);
    Coefficients z;
    ReadBlock(in, sc, block.pred, z, Step{}, block.end, [this](Step s) {
      steps_.push_back(s);
      index_as_read_[s.pos - block_.start] = static_cast<std::int8_t>(s.k);
      return AtStep::kReadOn;
    });
  }

  // The last step the block as read took at or before bit `pos`.
  Step StepBefore(std::size_t pos) const {
    Step from{block_.start, 0};
    for (const Step& step : steps_) {
      if (step.pos <= pos) from = step;
    }
    return from;
  }

  // The block's coefficients from bytes, whose byte ending before bit `settled` changed, read on
  // from `from`.
  Outcome Read(const std::vector<std::uint8_t>& bytes, Step from, std::size_t settled,
               Coefficients& z) {
    visited_count_ = 0;
    bool as_read = false, apart = false;
    Bits in(bytes, from.pos);
    z = block_.z;
    const bool read = ReadBlock(in, sc_, block_.pred, z, from, reach_, [&](Step s) {
      if (s.pos < settled) return AtStep::kReadOn;
      const std::size_t at = s.pos - block_.start;
      if (index_as_read_[at] == s.k) {
        std::copy(block_.z.begin() + s.k, block_.z.end(), z.begin() + s.k);
        as_read = true;
        return AtStep::kDone;
      }
      if ((breaks_[at] >> s.k) & 1) return AtStep::kBreaks;
      if ((apart_[at] >> s.k) & 1) {
        apart = true;
        end_ = ends_[Key(s)];
        return AtStep::kBreaks;
      }
      visited_[visited_count_++] = s;
      return AtStep::kReadOn;
    });
    if (read && (as_read || in.position() == block_.end)) return Outcome::kInStep;
    const bool elsewhere = read && !apart;
    if (elsewhere) end_ = in.position();
    std::vector<std::uint64_t>& memo = elsewhere || apart ? apart_ : breaks_;
    for (std::size_t i = 0; i < visited_count_; ++i) {
      memo[visited_[i].pos - block_.start] |= std::uint64_t{1} << visited_[i].k;
      if (elsewhere || apart) ends_[Key(visited_[i])] = end_;
    }
    return elsewhere ? Outcome::kElsewhere : apart ? Outcome::kEndsApart : Outcome::kBreaks;
  }
  // Where the last decode that ended elsewhere ended.
  std::size_t end() const { return end_; }

 private:
  std::size_t Key(Step s) const {
    return (s.pos - block_.start) * 64 + static_cast<std::size_t>(s.k);
  }

  const scan::ScanComponent& sc_;
  const Block& block_;
  std::size_t reach_;
  std::vector<Step> steps_;                 // the block's as read
  std::vector<std::int8_t> index_as_read_;  // per bit from the block's start: a step's index, or -1
  std::vector<std::uint64_t> breaks_;       // per bit: the indices from which a decode breaks
  std::vector<std::uint64_t> apart_;        // per bit: those from which one ends elsewhere
  std::unordered_map<std::size_t, std::size_t> ends_;  // per such step: where
  std::array<Step, 64> visited_{};                     // a block has at most 64 symbols
  std::size_t visited_count_ = 0;
  std::size_t end_ = 0;
};

// How little the block's edges jump with its terms cut after some one (or all of its AC terms
// cut): a misread block's terms from the misread symbol on are the data's, not the scene's, and
// without them it joins its neighbours better.
float BestCutJumps(const Coefficients& z, const scan::ScanComponent& sc, const Basis& basis,
                   const Edges& edges) {
  Coefficients kept{};
  kept[0] = z[0];
  Samples cut = Unclamped(kept, sc.quant, basis);
  float least = edges.Jumps(cut);
  for (int k = 1; k < 64; ++k) {
    if (z[k] == 0) continue;
    AddTerm(k, static_cast<float>(z[k]) * sc.quant[k], basis, cut);
    least = std::min(least, edges.Jumps(cut, least));
  }
  return least;
}

// A block worth trying: how much its edges jump, the plane's typical block's, and how many times
// less they jump with its best cut (against the typical block where that jumps more).
struct Candidate {
  float jumps = 0;
  float typical = 0;
  float promise = 0;
  int by = 0, bx = 0;
};

// The whole blocks of the plane above judged_block_rows that can be judged, with how much their
// edges jump and the plane's typical block's (none in a plane of fewer than two).
std::vector<Candidate> Judgeable(const Plane& p, int judged_block_rows) {
  std::vector<Candidate> scored;
  // A block the picture's edge cuts has too few samples of the scene at its edges to judge.
  for (int by = 0; by < std::min(p.height / 8, judged_block_rows); ++by) {
    for (int bx = 0; bx < p.width / 8; ++bx) {
      if (!p.Read(by, bx)) continue;
      const Edges edges(p, by, bx);
      if (edges.samples() < kMinEdgeSamples) continue;
      scored.push_back({edges.Jumps(p.SamplesAt(by, bx)), 0, 0, by, bx});
    }
  }
  if (scored.size() < 2) return {};
  std::vector<float> jumps;
  for (const Candidate& s : scored) jumps.push_back(s.jumps);
  const auto mid = jumps.begin() + static_cast<std::ptrdiff_t>(jumps.size() / 2);
  std::nth_element(jumps.begin(), mid, jumps.end());
  const float typical = std::max(kTypicalFloor, *mid);
  for (Candidate& s : scored) s.typical = typical;
  return scored;
}

// The kCandidates blocks that promise most, of those whose edges jump more than
// kMisreadWorthTrying times the typical block's and that some cut joins kCutJoins times better.
// The cut ranks them: a block of the scene that jumps much often still does without its last
// terms, and a misread one that jumps less than the scene's edges does not.
std::vector<Candidate> Candidates(std::vector<Candidate> scored, const Plane& p,
                                  const scan::ScanComponent& sc, const Basis& basis) {
  if (scored.empty()) return {};
  const float typical = scored.front().typical;
  std::erase_if(scored,
                [typical](const Candidate& s) { return s.jumps <= kMisreadWorthTrying * typical; });
  // A block's promise is at most its jumps over the typical block's: taken in the order of their
  // jumps, the blocks after one that jumps less than the kCandidates-th promise so far cannot
  // enter, and their cuts are not tried.
  std::sort(scored.begin(), scored.end(),
            [](const Candidate& a, const Candidate& b) { return a.jumps > b.jumps; });
  const auto by_promise = [](const Candidate& a, const Candidate& b) {
    return a.promise > b.promise;
  };
  std::vector<Candidate> top;  // a heap whose first holds the least promise among them
  for (Candidate& s : scored) {
    if (top.size() == kCandidates && s.jumps / typical <= top.front().promise) break;
    const float cut = BestCutJumps(p.BlockAt(s.by, s.bx).z, sc, basis, Edges(p, s.by, s.bx));
    if (cut * kCutJoins > s.jumps) continue;
    s.promise = s.jumps / std::max(cut, typical);
    if (top.size() == kCandidates) {
      if (s.promise <= top.front().promise) continue;
      std::pop_heap(top.begin(), top.end(), by_promise);
      top.pop_back();
    }
    top.push_back(s);
    std::push_heap(top.begin(), top.end(), by_promise);
  }
  std::sort_heap(top.begin(), top.end(), by_promise);
  return top;
}

// The kOffsetCandidates blocks, other than those `tried`, along whose later neighbours' edges the
// plane steps most for where an offset could begin: by how many times less those edges would
// jump with the best shift of all later blocks.
std::vector<Candidate> OffsetCandidates(std::vector<Candidate> scored, const Plane& p,
                                        const std::vector<Candidate>& tried) {
  if (p.intervals) return {};
  std::erase_if(scored, [&tried](const Candidate& s) {
    return std::any_of(tried.begin(), tried.end(),
                       [&s](const Candidate& t) { return t.by == s.by && t.bx == s.bx; });
  });
  // A block's staircase spans some MCU rows: every block's at once where the grid allows.
  const std::vector<Staircase> grid = GridStaircases(p);
  for (Candidate& s : scored) {
    const Staircase b = grid.empty()
                            ? StaircaseOf(p, s.by, s.bx)
                            : grid[static_cast<std::size_t>(s.by) * p.blocks_across + s.bx];
    if (!b.Judged()) continue;
    const Boundary both = b.Both();
    s.promise = static_cast<float>(both.Joins(both.BestShift(), s.typical));
  }
  const auto most =
      scored.begin() + std::min<std::ptrdiff_t>(kOffsetCandidates, std::ssize(scored));
  std::partial_sort(scored.begin(), most, scored.end(),
                    [](const Candidate& a, const Candidate& b) { return a.promise > b.promise; });
  scored.erase(most, scored.end());
  return scored;
}

// Reads a candidate with one byte changed where the block then ends elsewhere than as read, or
// with one byte of the other components' blocks just before it (after the luma block before it)
// changed: a misread may run from one component's block into the next. The blocks of the
// candidate's MCU are read on from the change until the data is back in step, at a block that
// begins where the one as read does; that must come after the candidate and before the next luma
// block, so that the candidate is the only luma block the change turns. The other blocks read
// count by how much likelier their terms are than those read. Not in restart files, where an
// interval's end would come between them, and only where `active` (in small pictures: a larger
// one holds so many more blocks that some intact one's spanning mend joins it far better by
// chance).
class SpanReader {
 public:
  SpanReader(bool active, const Plane& p, const std::vector<Unit>& units, const scan::Frame& f,
             const TermOdds& other_odds, const std::vector<std::uint8_t>& bytes, int luma)
      : units_(units),
        f_(f),
        other_odds_(other_odds),
        block_(p.blocks[static_cast<std::size_t>(luma)]),
        at_(static_cast<std::size_t>(p.unit_of[static_cast<std::size_t>(luma)])),
        lead_(at_),
        end_(at_ + 1) {
    if (!active || p.intervals || p.component != 0) return;
    while (lead_ > 0 && units[lead_ - 1].component != 0) --lead_;
    while (end_ < units.size() && units[end_].component != 0) ++end_;
    as_read_.resize(end_ - lead_);
    for (std::size_t u = lead_; u < end_; ++u) {
      if (u == at_) continue;
      Bits in(bytes, units[u].start);
      Coefficients z;
      const Unit& unit = units[u];
      if (!ReadBlock(in, f.scan[unit.component], unit.pred, z)) {
        lead_ = at_;  // as the plane read them, they cannot fail; nothing spans if they do
        end_ = at_ + 1;
        return;
      }
      as_read_[u - lead_] = other_odds.Of(z);
    }
  }

  // The first bit a change may take, and the candidate's unit.
  std::size_t begin() const { return units_[lead_].start; }
  std::size_t candidate() const { return at_; }
  // Whether other components' blocks follow the candidate in its MCU, for a change of its own
  // data to run on into.
  bool ReadsOn() const { return end_ > at_ + 1; }
  // The block that bit `bit`, before the candidate's data, lies in.
  std::size_t UnitAt(std::size_t bit) const {
    std::size_t u = at_;
    while (u > lead_ && units_[u].start > bit) --u;
    return u;
  }

  // How far the candidate's decode may read.
  std::size_t reach() const { return block_.end + 8 * kMaxBlockBytes; }

  // Reads on from step `from` of unit `first` in bytes, changed before bit `settled`; true where
  // the data is back in step, with the candidate's coefficients in z and how many nats likelier
  // the other blocks read are than as read in `nats`.
  bool Read(const std::vector<std::uint8_t>& bytes, std::size_t first, Step from,
            std::size_t settled, Coefficients& z, float& nats) const {
    Bits in(bytes, from.pos);
    return ReadOn(in, first, from, settled, z, nats);
  }
  // The same where the candidate ended at bit `end` (z holds it): where that lies past the
  // change, the blocks after it read as they did for an earlier trial that ended there.
  bool ReadAfter(const std::vector<std::uint8_t>& bytes, std::size_t end, std::size_t settled,
                 Coefficients& z, float& nats) {
    if (!ReadsOn()) return false;
    if (end >= settled) {
      const auto known = after_.find(end);
      if (known != after_.end()) {
        nats = known->second.nats;
        return known->second.in_step;
      }
    }
    Bits in(bytes, end);
    const bool in_step = ReadOn(in, at_ + 1, Step{end, 0}, settled, z, nats);
    if (end >= settled) after_[end] = {in_step, nats};
    return in_step;
  }

 private:
  bool ReadOn(Bits& in, std::size_t first, Step from, std::size_t settled, Coefficients& z,
              float& nats) const {
    nats = 0;
    std::array<std::int32_t, 4> pred{};
    std::array<bool, 4> predicted{};
    for (std::size_t u = first; u < end_; ++u) {
      const Unit& unit = units_[u];
      const int c = unit.component;
      if (!predicted[c]) pred[c] = unit.pred;
      predicted[c] = true;
      if (u == at_) {
        z = block_.z;
        if (!ReadBlock(in, f_.scan[0], block_.pred, z, u == first ? from : Step{in.position(), 0},
                       reach(), [](Step) { return AtStep::kReadOn; })) {
          return false;
        }
      } else {
        Coefficients other;
        if (!ReadBlock(in, f_.scan[c], pred[c], other)) return false;
        nats += other_odds_.Of(other) - as_read_[u - lead_];
        pred[c] = other[0];
      }
      const std::size_t next = u + 1 < units_.size() ? units_[u + 1].start : 0;
      if (in.position() == next && next >= settled) {
        // Back in step before the candidate, the change turned another component alone; at the
        // candidate's own end from its own data, the plain mend has it.
        return u > at_ || (u == at_ && first != at_);
      }
    }
    return false;
  }

  const std::vector<Unit>& units_;
  const scan::Frame& f_;
  const TermOdds& other_odds_;
  const Block& block_;
  std::size_t at_;              // the candidate's unit
  std::size_t lead_;            // the first unit a change may take
  std::size_t end_;             // the next luma block's
  std::vector<float> as_read_;  // per unit from lead_: its terms' odds as read
  struct After {
    bool in_step = false;
    float nats = 0;
  };
  std::unordered_map<std::size_t, After> after_;  // per end of the candidate: how the rest reads
};

// How many times less the candidate's edges jump with its best mend than as read (against the
// typical block where that jumps more), e times more for each nats_per_fold its terms are likelier
// than those read (less where they are less likely; their odds are bounded, so this is finite);
// 0 where its trials would exceed what is left of the budget (which then ends). A mend that turns
// the DC counts as many times more as the boundary of the offset it ends joins better. Mends
// that read other blocks too are judged apart from those that end where the block as read does,
// their best by its join too, and their other blocks' odds count with the candidate's. trial
// holds the data, and is left as it was.
struct Judgement {
  float evidence = 0;
  bool turns_dc = false;  // the best mend ends an offset, which shows from the MCU row's top
};

// The best mend of one kind so far: how many times better it joins, and how many nats likelier
// its terms are than those read.
struct Best {
  float joins = 0;
  float nats = 0;
  float Evidence(float nats_per_fold) const { return joins * std::exp(nats / nats_per_fold); }
};

// What the trials of a plane's candidates share.
struct PlaneSearch {
  const scan::Frame& f;
  const Plane& p;
  const std::vector<Unit>& units;  // the scan's blocks, in data order
  const TermOdds& odds;            // of the plane's blocks' terms
  const TermOdds& other_odds;      // of the other components'
  const Basis& basis;
  float nats_per_fold;
  bool spans;  // mends may read into the blocks around a luma candidate (SpanReader)
};

Judgement Judge(const Candidate& it, const PlaneSearch& search, std::vector<std::uint8_t>& trial,
                std::size_t& budget) {
  const Plane& p = search.p;
  const TermOdds& odds = search.odds;
  const Basis& basis = search.basis;
  const float nats_per_fold = search.nats_per_fold;
  const scan::ScanComponent& sc = search.f.scan[p.component];
  const Block& block = p.BlockAt(it.by, it.bx);
  if (block.end - block.start > 8 * kMaxBlockBytes) return {};
  const Edges edges(p, it.by, it.bx);
  SpanReader span(search.spans, p, search.units, search.f, search.other_odds, trial,
                  p.Order(it.by, it.bx));
  // A candidate is tried in full or not at all (and none after it): part of its mends could
  // make a best of them that the rest would have outdone.
  const std::size_t trials = 255 * ((block.end + 7) / 8 - span.begin() / 8);
  if (trials > budget) {
    budget = 0;
    return {};
  }
  budget -= trials;
  const float as_read = odds.Of(block.z);
  // Kept: the DC as read; turned: ending an offset. Plain: the block ends as read; spanning:
  // other blocks read too.
  enum { kKeptPlain, kTurnedPlain, kKeptSpanning, kTurnedSpanning };
  std::array<Best, 4> best{};
  best[kKeptPlain].joins = it.jumps / std::max(it.jumps, it.typical);  // no mend joins it better
  std::array<float, 2> least = {it.jumps, it.jumps};  // the kept mends' jumps, plain and spanning
  // Mends that turn the DC: the offset's boundary.
  const Staircase staircase = p.intervals ? Staircase{} : StaircaseOf(p, it.by, it.bx);
  const bool offsets = staircase.Judged();
  const Boundary boundary = staircase.Both();
  // A mend changes a few terms: its samples are those read plus theirs.
  const Samples read = Unclamped(block.z, sc.quant, basis);
  // A byte changed leaves the symbols before it as they were: each trial reads on from the
  // last one that ends before the byte's first bit in the block.
  MendReader reader(trial, sc, block, span.ReadsOn() ? span.reach() : block.end);
  const std::size_t last = std::min(trial.size() - kPadding, (block.end + 7) / 8);
  for (std::size_t i = span.begin() / 8; i < last; ++i) {
    const std::uint8_t original = trial[i];
    if (original == 0xFF) continue;  // its stuffed zero would change the data's length
    // Only the byte's bits from the span's start to the block's end may change. A change of the
    // block's bits alone reads on from the block's last step before them, one of bits before
    // it from the start of the block they lie in.
    const std::size_t lo = std::max(span.begin(), 8 * i) - 8 * i;
    const std::size_t own_lo = std::min<std::size_t>(8, std::max(block.start, 8 * i) - 8 * i);
    const std::size_t hi = std::min(block.end, 8 * i + 8) - 8 * i;
    const int inside = (0xFF >> lo) & (0xFF << (8 - hi)) & 0xFF;
    const int before = 0xFF & ~(0xFF >> own_lo);
    const Step own_from = reader.StepBefore(8 * i + own_lo);
    const std::size_t first = span.UnitAt(8 * i + lo);
    for (int value = 0; value < 0xFF; ++value) {
      if (value == original || ((value ^ original) & ~inside) != 0) continue;
      trial[i] = static_cast<std::uint8_t>(value);
      const bool in_block = ((value ^ original) & before) == 0;
      const Step from = in_block ? own_from : Step{search.units[first].start, 0};
      Coefficients z;
      float other_nats = 0;
      bool plain = false, spanning = false;
      if (in_block) {
        switch (reader.Read(trial, from, 8 * i + hi, z)) {
          case MendReader::Outcome::kInStep:
            plain = true;
            break;
          case MendReader::Outcome::kElsewhere:
            spanning = span.ReadAfter(trial, reader.end(), 8 * i + hi, z, other_nats);
            break;
          case MendReader::Outcome::kEndsApart:
            // Read again only where the blocks after it come back in step.
            spanning = span.ReadAfter(trial, reader.end(), 8 * i + hi, z, other_nats) &&
                       span.Read(trial, span.candidate(), from, 8 * i + hi, z, other_nats);
            break;
          case MendReader::Outcome::kBreaks:
            break;
        }
      } else {
        spanning = span.Read(trial, first, from, 8 * i + hi, z, other_nats);
      }
      if (!plain && !spanning) continue;
      if (z[0] != block.z[0] && !offsets) continue;
      Coefficients change;
      for (int k = 0; k < 64; ++k) change[k] = z[k] - block.z[k];
      Samples mended = read;
      AddTerms(change, from.k, sc.quant, basis, mended);
      if (change[0] != 0) {
        // Its DC term's samples are its step over 8: every later block moves by as much.
        const float shift = static_cast<float>(change[0] * sc.quant[0]) / 8.0f;
        const float own = edges.ShiftedSum(mended, shift) / static_cast<float>(edges.samples());
        const float joins = it.jumps / std::max(own, it.typical) *
                            static_cast<float>(boundary.Joins(shift, it.typical));
        Best& b = best[plain ? kTurnedPlain : kTurnedSpanning];
        if (joins > b.joins) b = {joins, odds.Of(z) + other_nats - as_read};
        continue;
      }
      float& bound = least[plain ? 0 : 1];
      const float jumps = edges.Jumps(mended, bound);
      if (jumps < bound) {
        bound = jumps;
        best[plain ? kKeptPlain : kKeptSpanning] = {it.jumps / std::max(jumps, it.typical),
                                                    odds.Of(z) + other_nats - as_read};
      }
    }
    trial[i] = original;
  }
  Judgement j;
  for (int k = 0; k < 4; ++k) {
    const float e = best[k].Evidence(nats_per_fold);
    if (e > j.evidence) j = {e, k == kTurnedPlain || k == kTurnedSpanning};
  }
  return j;
}

// Searches the plane of the scan's `component` for a misread block, keeping the strongest in
// result. Luma: its candidates, and in a small picture the blocks where an offset may begin, with
// mends that read into the blocks around them. Chroma: only the blocks where an offset may begin.
// In a plane as smooth as chroma mostly is, a colour edge's block jumps like a misread one, and
// some byte joins it better with likelier terms; but an offset that lasts casts the colour of the
// rest of the picture, which the boundary's join tells from any edge.
void Search(const scan::Frame& f, ScanPlanes& scan, int component, PictureKind kind,
            int judged_rows, const Basis& basis, std::vector<std::uint8_t>& trial,
            MisreadBlock& result) {
  Plane& plane = scan.planes[static_cast<std::size_t>(component)];
  if (plane.blocks.empty()) return;
  const bool small = kind == PictureKind::kSmall;
  const bool luma = component == 0;
  const scan::ScanComponent& sc = f.scan[component];
  Transform(sc, basis, plane);
  TermCounts others;
  for (const Plane& other : scan.planes) {
    if (&other != &plane) others.Add(other.terms);
  }
  const TermOdds odds(plane.terms), other_odds(others);
  const PlaneSearch search{.f = f,
                           .p = plane,
                           .units = scan.units,
                           .odds = odds,
                           .other_odds = other_odds,
                           .basis = basis,
                           .nats_per_fold = small ? kSmallNatsPerFold : kNatsPerFold,
                           .spans = small};
  // The plane's block rows that lie wholly above judged_rows, less the one above them, whose
  // lower edge would be judged against the rows below.
  const std::int64_t plane_rows =
      std::int64_t{std::max(judged_rows, 0)} * plane.rows_per_mcu / f.v_max;
  const auto judged_block_rows = static_cast<int>(
      std::min<std::int64_t>(plane.blocks_down, std::max<std::int64_t>(0, plane_rows / 8 - 1)));
  const std::vector<Candidate> judgeable = Judgeable(plane, judged_block_rows);
  const auto judge = [&](const std::vector<Candidate>& blocks, std::size_t budget) {
    for (const Candidate& candidate : blocks) {
      const Judgement j = Judge(candidate, search, trial, budget);
      if (j.evidence > result.evidence) {
        result.evidence = j.evidence;
        // The later blocks of the block's MCU row begin at its top.
        const int block_row =
            j.turns_dc ? candidate.by / plane.rows_per_mcu * plane.rows_per_mcu : candidate.by;
        result.row = 8 * block_row * f.v_max / plane.rows_per_mcu;
      }
      if (budget == 0) break;
    }
  };
  const std::vector<Candidate> tried =
      luma ? Candidates(judgeable, plane, sc, basis) : std::vector<Candidate>{};
  judge(tried, kTrialBudget);
  if (small || !luma) judge(OffsetCandidates(judgeable, plane, tried), kOffsetTrialBudget);
  // Its samples are done with: the next plane's take their place.
  std::vector<float>().swap(plane.samples);
}

}  // namespace

MisreadBlock FindMisreadBlock(const std::uint8_t* data, std::size_t length, PictureKind kind,
                              int judged_rows) noexcept {
  MisreadBlock result;
  // The tables take some 50 KB: not for the stack of whatever thread calls.
  const std::unique_ptr<scan::Frame> frame(new (std::nothrow) scan::Frame);
  if (frame == nullptr || data == nullptr) return result;
  const scan::Frame& f = *frame;
  const std::size_t start = scan::ReadHeaders(data, length, *frame);
  if (start == 0) return result;
  const ScanData scan_data = Unstuffed(data + start, length - start);
  const Basis basis;
  std::vector<std::uint8_t> trial = scan_data.bytes;
  ScanPlanes scan = ReadPlanes(f, scan_data);
  if (scan.planes.empty() || scan.planes[0].blocks.empty()) return result;
  for (int c = 0; c < f.scan_count; ++c) {
    Search(f, scan, c, kind, judged_rows, basis, trial, result);
  }
  return result;
}

}  // namespace kz::enhance
