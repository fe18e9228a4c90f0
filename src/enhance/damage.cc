// The damage rating: the share of the picture's area, as whole rows from the top, that does not
// show what the intact file would.
//
// Three sources name the first damaged row, and the earliest counts:
// - The decoder: the picture is decoded at reduced scale (the entropy decoder still reads every
//   bit) and the iMCU row the entropy decoder was working on at the first libjpeg warning that
//   arises inside a scan's entropy-coded data is the first damaged row (see jpeg_reader.cc for
//   why the input side, not the output row, counts).
//   - Sequential files end their clean data where the data is cut or first corrupt; rows after a
//     corrupt stretch that a restart marker brings back are still counted as destroyed, because
//     the picture cannot be trusted past the first fault.
//   - Progressive and other multi-scan files: a row is clean only when every coefficient of
//     every component reached its full precision. A cut inside the file's last scan leaves the
//     rows above the cut complete; a cut anywhere earlier leaves every row short of detail: 100.
//     A component that no scan ever reached: 100.
//   - Warnings outside scan data (odd headers, junk after the last row) destroy no rows.
// - The symbols (scan_syntax.cc), in single-scan files: the first MCU whose data no conforming
//   encoder writes (a block no picture can give among them), though the decoder read on without
//   a word, is damage from its MCU row on, wherever it lies. Where the walk cannot read the
//   data, the blocks (block_evidence.cc) are searched for one that no picture can give.
// - The coefficients (scan_syntax.h), in single-scan files up to 4 MP: a luma coefficient that
//   stands out from every other block's at its position by more than any intact picture's does
//   is damage from its block on (a misread symbol the decoder got over inside one block).
// - The blocks (misread_block.h), in single-scan files up to 4 MP: a luma block whose
//   edges one byte of its data, set otherwise, joins to its neighbours far better than as read
//   (the more so, the likelier its terms; more than in any intact picture), is damage from its
//   block on: the same misread, where no term stands out. Where that byte turns the block's DC
//   back, and with it the offset every later block carries, the damage begins at the top of the
//   block's MCU row.
// - The content (content_break.cc), read at half size up to 4 MP (1/4 above, 1/8 above 64 MP; a
//   thumbnail at full size): most misread bytes and spliced stretches raise no warning,
//   or one far below where the picture went wrong. The first MCU row at which the decoded
//   content breaks counts as damaged. A warning, or data left over after the last row, proves
//   that damage exists, so above it a weaker break suffices; with restart markers a warning
//   fires at the end of the damaged interval, so only that interval is searched with the
//   weaker thresholds.
// - The thumbnail (thumbnail_break.h), where the file's Exif segment holds one: the MCU row from
//   which the picture's block means part from the thumbnail's, as a lasting offset makes them,
//   however smoothly the content runs across the break; above thresholds that no intact
//   picture's thumbnail reaches (on the move and on the step where it starts), or a weaker one
//   on the move where the decoder or the walk proved damage. And the MCU row from which the
//   picture stops resembling the thumbnail at all (a spliced stretch's content), as far as no
//   intact picture does (where damage is proven, as far as the most unlike intact one).
// - Agreement (agreement.h), in files without restart markers: where the content's edges, the
//   thumbnail and the coefficients, each below its own threshold, point at one MCU row together
//   as far as no intact picture's do (the product of the shares of their thresholds), that row.
// A banner along the bottom (banner.h) is passed over by the content's offsets, the coefficients,
// the blocks and the thumbnail: damage there goes unseen, which costs at most its share of rows.
// The rating is ceil(100 * destroyed / height), so any destroyed row rates at least 1. No
// decodable header, a picture larger than the decoder's limits, or a fatal error before the
// first row: 100.
#include "enhance/damage.h"

#include <algorithm>
#include <limits>

#include "enhance/agreement.h"
#include "enhance/banner.h"
#include "enhance/block_evidence.h"
#include "enhance/content_break_calibration.h"
#include "enhance/exif_thumbnail.h"
#include "enhance/jpeg_reader.h"
#include "enhance/shift_break.h"

namespace kz::enhance {
namespace {

// Up to this many pixels (a camera's thumbnail, a preview) the content is read at full size.
constexpr std::uint64_t kSmallPicturePixels = std::uint64_t{1} << 16;
// Up to this many pixels it is read at half size, or whole with restart markers (an offset there
// ends with its interval, and a short one shows only in the detail): at 1/4 an MCU row of 4:2:2
// is two pixels tall, too few to tell an offset's edges from the scene's.
constexpr std::uint64_t kFineScalePixels = std::uint64_t{1} << 22;
// Above this many pixels the content is read at 1/8 scale instead of 1/4, which bounds memory.
constexpr std::uint64_t kQuarterScalePixels = std::uint64_t{1} << 26;
// Up to this many pixels a single-scan file's blocks may be read: libjpeg holds all of them, 128
// bytes each, within its memory limit.
constexpr std::uint64_t kBlockReadPixels = std::uint64_t{1} << 25;
// Up to this many pixels the blocks are read even where the decoder noticed nothing.
constexpr std::uint64_t kAlwaysSearchedPixels = std::uint64_t{1} << 22;
// Up to this many pixels a shift is looked for at full size.
constexpr std::uint64_t kFullSizeShiftPixels = std::uint64_t{1} << 20;
// Every luma block of 64 pixels takes at least two bits (a DC and an end-of-block code): data
// shorter than this cannot hold the picture, and reading its blocks would mostly fill padding.
constexpr std::uint64_t kMinPixelsPerByte = 256;
constexpr std::uint64_t kMegapixel = std::uint64_t{1} << 20;

// A shift shows in the detail along an edge, which reduced scales average away (foliage above
// all): luma is compared at full size up to a megapixel, at half size up to kAlwaysSearchedPixels,
// and larger pictures in the content's own decode where an MCU there is at least 4 pixels wide.
ShiftScores ScoreShiftsAt(const std::uint8_t* data, std::size_t length, const DecodeResult& content,
                          std::uint64_t pixels, int scale, int h_max, int v_max) {
  const int fine = pixels <= kFullSizeShiftPixels ? 1 : pixels <= kAlwaysSearchedPixels ? 2 : scale;
  DecodeResult luma;
  const Plane8* picture = &content.image;
  if (fine < scale) {
    luma = DecodeJpeg(data, length,
                      DecodeOptions{.out_space = JCS_GRAYSCALE,
                                    .scale_denom = fine,
                                    .stop_at_damage = true,
                                    .want_pixels = true});
    if (!luma.header_ok || luma.image.channels != 1 || luma.height <= 0) return {};
    picture = &luma.image;
  }
  if (8 * h_max / fine < 4) return {};
  return ScoreShifts(ShiftInput{.picture = picture,
                                .channel = 0,
                                .mcu_width = 8 * h_max / fine,
                                .mcu_height = 8 * v_max / fine});
}

// The plain pair (where nothing else says the picture is damaged) and the proven one for the
// picture's kind. A coarser reading averages an offset's edges with the scene's, and counts a
// candidate's weakest piece: its are scaled to its own intact peaks.
struct ThresholdPair {
  BreakThresholds plain, proven;
};

// A candidate row reads the top edges of its own MCU row and the next one, each with the two
// picture rows on either side: none that reads a banner's rows counts.
void PassOverBanner(int banner_top, int mcu_height, BreakScores& scores) {
  for (int r = 0; r < scores.mcu_rows; ++r) {
    if ((r + 1) * mcu_height + 1 < banner_top) continue;
    scores.offset[r] = 0;
    if (r * mcu_height + 1 >= banner_top && r < static_cast<int>(scores.whole_row.size())) {
      scores.whole_row[r] = 0;
    }
  }
}

ThresholdPair ThresholdsFor(const DamageEvidence& ev) {
  ThresholdPair pair =
      ev.restart_interval > 0 ? ThresholdPair{kRestartPlainBreakThresholds, kRestartBreakThresholds}
      : ev.small ? ThresholdPair{kSmallPlainBreakThresholds, kSmallProvenBreakThresholds}
                 : ThresholdPair{kPlainBreakThresholds, kProvenBreakThresholds};
  if (ev.coarse) {
    const float factor = ev.restart_interval > 0 ? kCoarseRestartFactor : kCoarsePlainFactor;
    for (BreakThresholds* t : {&pair.plain, &pair.proven}) {
      t->offset *= factor;
      t->relative *= factor;
    }
  }
  return pair;
}

}  // namespace

DamageEvidence GatherEvidence(const std::uint8_t* data, std::size_t length,
                              ShiftSearch shift_search) {
  DamageEvidence ev;
  const DecodeResult probe = DecodeJpeg(data, length, DecodeOptions{.header_only = true});
  if (!probe.header_ok) return ev;
  const std::uint64_t pixels = std::uint64_t{1} * probe.width * probe.height;
  // A thumbnail's blocks are too few for its content to tell at reduced scale; it is read at full
  // size and judged by thresholds of its own.
  const bool small = pixels <= kSmallPicturePixels;
  const bool fine = pixels <= kFineScalePixels;
  const int scale = small                          ? 1
                    : fine                         ? (probe.restart_interval > 0 ? 1 : 2)
                    : pixels > kQuarterScalePixels ? 8
                                                   : 4;
  // Only rows above the decoder's first warning matter: a break below it cannot come first.
  const DecodeResult d = DecodeJpeg(data, length,
                                    DecodeOptions{.scale_denom = scale,
                                                  .stop_at_damage = true,
                                                  .want_pixels = true,
                                                  .keep_stored_space = true,
                                                  .read_to_end = true});
  if (!d.header_ok || d.height <= 0) return ev;
  ev.header_ok = true;
  ev.small = small;
  ev.coarse = !fine;
  ev.large = pixels > kMegapixel;
  ev.height = d.height;
  ev.clean_rows = d.clean_rows;
  ev.trailing_junk = d.extraneous_bytes > 0;
  ev.restart_interval = d.restart_interval;
  int h_max = 1, v_max = 1;
  for (int c = 0; c < std::min(d.components, 4); ++c) {
    h_max = std::max(h_max, d.h_samp[c]);
    v_max = std::max(v_max, d.v_samp[c]);
  }
  if (d.components == 1) h_max = v_max = 1;  // a lone component's MCU is one block
  for (int c = 1; c < std::min(d.components, 4); ++c) {
    if (d.v_samp[c] < v_max) ev.chroma_blends_rows = true;
  }
  ev.mcu_height = 8 * v_max;
  ev.scores = ScoreBreaks(BreakInput{.picture = &d.image,
                                     .mcu_width = 8 * h_max / scale,
                                     .mcu_height = 8 * v_max / scale,
                                     .restart_interval = d.restart_interval,
                                     .coarse = !fine,
                                     .whole_rows = small});
  // A banner is judged only where the decoder read down to the bottom.
  const int banner = d.image.height == d.output_height ? BannerTop(d.image) : d.image.height;
  ev.banner_top = banner < d.image.height ? std::min(d.height, banner * scale) : d.height;
  if (banner < d.image.height) PassOverBanner(banner, 8 * v_max / scale, ev.scores);
  const auto thumbnail = FindExifThumbnail({data, length});
  if (!thumbnail.empty()) {
    // A thumbnail is compared only where it fits the picture as read (between bars, its shape
    // may be taller or wider): one that claims more than a few times the picture's pixels is not
    // decoded at all, so a few bytes of Exif data cannot cost more than the picture did.
    const DecodeResult t =
        DecodeJpeg(thumbnail.data(), thumbnail.size(),
                   DecodeOptions{.stop_at_damage = true,
                                 .want_pixels = true,
                                 .keep_stored_space = true,
                                 .max_pixels = std::uint64_t{4} * d.image.width * d.output_height});
    if (t.decoded && t.clean_rows == t.height) {
      ev.thumbnail =
          ScoreAgainstThumbnail(ThumbnailInput{.picture = &d.image,
                                               .output_height = d.output_height,
                                               .thumbnail = &t.image,
                                               .mcu_height = std::max(1, 8 * v_max / scale),
                                               .banner_top = banner});
    }
  }
  const auto hinted = [&ev] { return ev.clean_rows < ev.height || ev.trailing_junk; };
  // The symbols are walked for what no encoder writes, and the blocks searched for one that no
  // picture can give. Either costs about as much as the decode above: small pictures (a few
  // milliseconds) are always searched, larger ones only where the decoder hinted at damage (a
  // warning, or data left over after the last row).
  if ((hinted() || pixels <= kAlwaysSearchedPixels) && !d.multi_scan) {
    const int judged_rows =
        ev.banner_top < ev.height ? ev.banner_top : std::numeric_limits<int>::max();
    const ScanSyntax syntax = WalkScanSyntax(data, length, judged_rows);
    ev.syntax_row = syntax.odd_row;
    ev.syntax_fault = syntax.fault;
    if (pixels <= kAlwaysSearchedPixels) {
      ev.outliers.assign(syntax.outliers.begin(), syntax.outliers.begin() + syntax.outlier_count);
    }
    if (syntax.walked) {
      ev.misread = FindMisreadBlock(data, length, small ? PictureKind::kSmall : PictureKind::kOther,
                                    judged_rows);
    }
    if (syntax.odd_end) ev.trailing_junk = true;
    ev.data_runs_on = syntax.data_runs_on;
    // The walk bounds each block's energy by its mean, tighter than the blocks' bound: they are
    // read only where it could not walk (tables libjpeg supplies itself, say).
    if (!syntax.walked && pixels <= kBlockReadPixels && pixels / kMinPixelsPerByte <= length) {
      const DecodeResult blocks = DecodeJpeg(data, length, DecodeOptions{.want_blocks = true});
      if (blocks.decoded) ev.impossible_row = FirstImpossibleRow(blocks.blocks);
    }
  }
  // Lost or invented blocks leave the decoder short of data, or with some left over (or padding
  // no encoder writes) at the end: only then can the content have moved. With restart markers
  // the decoder warns at the next marker, which already places the damage.
  if ((hinted() || shift_search == ShiftSearch::kAlways) && d.restart_interval == 0) {
    ev.shift = ScoreShiftsAt(data, length, d, pixels, scale, h_max, v_max);
  }
  return ev;
}

DamageFinding LocateDamage(const DamageEvidence& ev) {
  DamageFinding found;
  if (!ev.header_ok) return found;
  found.header_ok = true;
  found.height = ev.height;
  found.first_bad_row = ev.clean_rows;
  found.decoder_damage = ev.clean_rows < ev.height;
  const BreakScores& s = ev.scores;
  // An MCU row's first picture row; chroma blended across the row edge shows one row earlier.
  const auto top_of = [&ev](int mcu_row) {
    return std::max(0, mcu_row * ev.mcu_height - (ev.chroma_blends_rows ? 1 : 0));
  };
  // In a file with restart markers, a decoder that lost step for good warns at the next marker
  // at the latest; one that got back in step inside the interval says nothing, and leaves an
  // offset that the next marker ends (searched with thresholds of its own).
  const ThresholdPair thresholds = ThresholdsFor(ev);
  // A small picture's intervals hold too few MCUs to tell an offset from the scene: with restart
  // markers only the interval a warning closed is searched.
  const bool short_intervals = ev.small && ev.restart_interval > 0;
  int row = short_intervals ? -1 : FirstBreakRow(s, thresholds.plain, 1, s.mcu_rows);
  // The earlier of row and another source's MCU row (-1: none).
  const auto take = [&row](int found_row) {
    if (found_row >= 0 && (row < 0 || found_row < row)) row = found_row;
  };
  // A thumbnail's few columns often see an offset start a row.
  if (ev.small && ev.restart_interval == 0) take(FirstWholeRowBreak(s, kSmallWholeRowThreshold));
  // An offset shows against the camera's thumbnail however smoothly the picture runs across it.
  // A thumbnail another program wrote may drift from its picture as a camera's does not, so
  // unless the decoder or the walk proved damage (junk after the last row is none) the difference
  // must also step at the split.
  const bool certain =
      found.decoder_damage || ev.data_runs_on || ev.syntax_row >= 0 || ev.impossible_row >= 0;
  const ThumbnailThresholds& against =
      ev.small ? kSmallThumbnailBreakThresholds : kThumbnailBreakThresholds;
  const bool parts =
      certain ? ev.thumbnail.evidence > against.proven
              : ev.thumbnail.evidence > against.plain && ev.thumbnail.step > against.plain_step;
  if (ev.thumbnail.compared && parts) take(ev.thumbnail.mcu_row);
  // Content of its own (a spliced or misread stretch) stops resembling the thumbnail at all.
  const GarbageThresholds& unlike =
      ev.small ? kSmallThumbnailGarbageThresholds : kThumbnailGarbageThresholds;
  if (ev.thumbnail.compared && ev.thumbnail.garbage > (certain ? unlike.proven : unlike.plain)) {
    take(ev.thumbnail.garbage_mcu_row);
  }
  // Searches that each stay below their thresholds may agree on where the damage starts.
  const float misread_limit = ev.small   ? kSmallMisreadBlockThreshold
                              : ev.large ? kLargeMisreadBlockThreshold
                                         : kMisreadBlockThreshold;
  const float outlier_limit = ev.small ? kSmallOutlierThreshold : kOutlierThreshold;
  take(AgreementRow(ev,
                    AgreementLimits{.offset = thresholds.plain.offset,
                                    .thumbnail = against.plain,
                                    .garbage = unlike.plain,
                                    .misread = misread_limit,
                                    .outlier = outlier_limit},
                    kAgreementThreshold));
  if (found.decoder_damage || ev.trailing_junk) {
    int first = 1;
    if (found.decoder_damage && ev.restart_interval > 0 && s.mcu_columns > 0) {
      const int warned = ev.clean_rows / ev.mcu_height;
      first = warned - (ev.restart_interval + s.mcu_columns - 1) / s.mcu_columns - 1;
    }
    take(short_intervals && !found.decoder_damage
             ? -1
             : FirstBreakRow(s, thresholds.proven, std::max(first, 1), s.mcu_rows));
    // Content that moved along by whole MCUs: only proven damage searches for it.
    const std::size_t rows = std::min(ev.shift.ratio.size(), ev.shift.votes.size());
    const float votes = ev.shift.narrow ? kNarrowShiftVoteThreshold : kShiftVoteThreshold;
    for (std::size_t r = 1; r < rows; ++r) {
      if (ev.shift.ratio[r] > kShiftBreakThreshold || ev.shift.votes[r] > votes) {
        take(static_cast<int>(r));
        break;
      }
    }
  }
  // A block no picture can give, or data no encoder writes, is damage wherever it lies.
  for (const int found_row : {ev.impossible_row, ev.syntax_row}) {
    if (found_row >= 0 && ev.mcu_height > 0) take(found_row / ev.mcu_height);
  }
  if (row >= 0) {
    const int content_row = top_of(row);
    if (content_row < found.first_bad_row) {
      found.first_bad_row = content_row;
      found.content_break = true;
    }
  }
  // A coefficient that stands out from every other block's at its position as no intact
  // picture's does is damage from its block on.
  for (const CoefficientOutlier& o : ev.outliers) {
    if (o.ratio > outlier_limit && o.row >= 0 && o.row < found.first_bad_row) {
      found.first_bad_row = o.row;
      found.content_break = true;
    }
  }
  // A block that one byte, put right, joins to its neighbours as no intact picture's could be is
  // damage from its top row on.
  if (ev.misread.evidence > misread_limit && ev.misread.row >= 0 &&
      ev.misread.row < found.first_bad_row) {
    found.first_bad_row = ev.misread.row;
    found.content_break = true;
  }
  // The scan's data running on past the last MCU proves that the decoder lost step somewhere,
  // though nothing above placed it: the strongest break the content shows is the likeliest place,
  // and nearer than none.
  if (ev.data_runs_on && found.first_bad_row == ev.height) {
    const int strongest = StrongestBreakRow(s);
    if (strongest >= 0 && ev.mcu_height > 0) {
      found.first_bad_row = top_of(strongest);
      found.content_break = true;
      found.guessed = true;
    }
  }
  return found;
}

DamageFinding LocateDamage(const std::uint8_t* data, std::size_t length) {
  return LocateDamage(GatherEvidence(data, length));
}

int RateDamage(const std::uint8_t* data, std::size_t length) {
  const DamageFinding found = LocateDamage(data, length);
  if (!found.header_ok || found.height <= 0) return 100;
  const std::int64_t destroyed = found.height - found.first_bad_row;
  if (destroyed <= 0) return 0;
  return static_cast<int>((destroyed * 100 + found.height - 1) / found.height);
}

}  // namespace kz::enhance
