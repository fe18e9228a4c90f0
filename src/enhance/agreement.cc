/*
 * Looks for the first MCU row where several weak signs of damage coincide. Each piece of evidence
 * is divided by its limit and kept in a table of rows by searches, the largest share per cell; the
 * table is then scanned from the top for a row whose shares multiply beyond the threshold.
 */
#include "enhance/agreement.h"

#include <algorithm>
#include <array>
#include <vector>

namespace kz::enhance {
namespace {

// The two thumbnail measures share one slot, as do the two coefficient ones, so neither pair can
// pass for two searches agreeing.
enum Search { kEdges, kThumbnail, kCoefficients, kSearches };

}  // namespace

int AgreementRow(const DamageEvidence& ev, const AgreementLimits& limits, float threshold) {
  if (!ev.header_ok || ev.restart_interval > 0 || ev.mcu_height <= 0 || ev.height <= 0) return -1;
  const int rows = (ev.height + ev.mcu_height - 1) / ev.mcu_height;
  std::vector<std::array<float, kSearches>> shares(static_cast<std::size_t>(rows));
  const auto note = [&](int row, Search search, float evidence, float limit) {
    // A limit of zero or NaN switches its evidence off, which also guards the division.
    if (row < 0 || row >= rows || !(limit > 0)) return;
    const float share = evidence / limit;
    if (!(share >= kAgreementFloor)) return;  // NaN evidence counts for nothing
    float& kept = shares[static_cast<std::size_t>(row)][search];
    kept = std::max(kept, share);
  };
  const std::vector<float>& offset = ev.scores.offset;
  for (int r = 1; r < static_cast<int>(offset.size()); ++r) {
    note(r, kEdges, offset[static_cast<std::size_t>(r)], limits.offset);
  }
  if (ev.thumbnail.compared) {
    note(ev.thumbnail.mcu_row, kThumbnail, ev.thumbnail.evidence, limits.thumbnail);
    note(ev.thumbnail.garbage_mcu_row, kThumbnail, ev.thumbnail.garbage, limits.garbage);
  }
  if (ev.misread.row >= 0) {
    note(ev.misread.row / ev.mcu_height, kCoefficients, ev.misread.evidence, limits.misread);
  }
  for (const CoefficientOutlier& o : ev.outliers) {
    if (o.row >= 0) note(o.row / ev.mcu_height, kCoefficients, o.ratio, limits.outlier);
  }
  for (int r = 0; r < rows; ++r) {
    int counted = 0;
    float product = 1;
    for (const float share : shares[static_cast<std::size_t>(r)]) {
      if (share <= 0) continue;
      ++counted;
      product *= share;
    }
    // Shares of 0.8 and 0.9 give 0.72; a third share below 1 lowers the product.
    if (counted >= 2 && product > threshold) return r;
  }
  return -1;
}

}  // namespace kz::enhance
