// Thresholds on the content-break (offset) evidence, fitted on made-up damage to photos from a
// wallpaper package (see content_break_calibration.cc for how they were made).
#pragma once

#include "enhance/content_break.h"

namespace kz::enhance {

// Where nothing else says that the picture is damaged: no intact picture may pass them. The
// second for files with restart markers, where misread data offsets the picture only up to the
// next marker and the decoder often says nothing.
extern const BreakThresholds kPlainBreakThresholds;
extern const BreakThresholds kRestartPlainBreakThresholds;
// Where the decoder proved that damage exists (a warning, or data left over at the end) and
// only its place is asked for; the second for files with restart markers, searched only in the
// interval the warning closed.
extern const BreakThresholds kProvenBreakThresholds;
extern const BreakThresholds kRestartBreakThresholds;
// The plain and proven pair for small pictures (a camera's thumbnail), read at full size: their
// few blocks give weaker evidence, and their intact peaks are lower.
extern const BreakThresholds kSmallPlainBreakThresholds;
extern const BreakThresholds kSmallProvenBreakThresholds;
// Every pair above is fitted on pictures read at half size or whole; pictures too large for that
// (read at 1/4 or 1/8) have them multiplied by these, their intact peaks over those pictures',
// without restart markers and with them.
extern const float kCoarsePlainFactor;
extern const float kCoarseRestartFactor;
// On the shift evidence (shift_break.h), searched only where the decoder proved damage in a file
// without restart markers; still above any intact picture's, since harmless junk after the last
// row proves nothing.
extern const float kShiftBreakThreshold;       // on the ratio
extern const float kShiftVoteThreshold;        // on the votes
extern const float kNarrowShiftVoteThreshold;  // on the votes of narrow pictures
// On a coefficient outlier's ratio (scan_syntax.h), in pictures up to 4 MP whether or not the
// decoder noticed anything, and in small pictures: above any intact picture's.
extern const float kOutlierThreshold;
extern const float kSmallOutlierThreshold;
// On the evidence of a misread block (misread_block.h), in pictures up to a megapixel, in small
// ones and in those over a megapixel (up to 4 MP): above any intact picture's of the kind.
extern const float kMisreadBlockThreshold;
extern const float kSmallMisreadBlockThreshold;
extern const float kLargeMisreadBlockThreshold;
// On the evidence that a whole MCU row steps alike (BreakScores::whole_row), in small pictures
// without restart markers: above any intact one's.
extern const float kSmallWholeRowThreshold;
// On the evidence against the camera's thumbnail (thumbnail_break.h), for pictures that are not
// small and for small ones. Plain: the move above any intact encoding's of the kind, and the step
// at the split above any intact picture's, the thumbnails that editors wrote included (theirs
// may drift from the picture). Proven, where the decoder or the walk proved damage: the move
// only.
struct ThumbnailThresholds {
  float plain = 0, plain_step = 0, proven = 0;
};
extern const ThumbnailThresholds kThumbnailBreakThresholds;
extern const ThumbnailThresholds kSmallThumbnailBreakThresholds;
// On how far the picture stops resembling its thumbnail (ThumbnailBreak::garbage), for pictures
// that are not small and for small ones. Plain: above any intact picture's, the photos as the
// wallpaper packages ship them included; proven, where the decoder or the walk proved damage:
// down to that peak.
struct GarbageThresholds {
  float plain = 0, proven = 0;
};
extern const GarbageThresholds kThumbnailGarbageThresholds;
extern const GarbageThresholds kSmallThumbnailGarbageThresholds;
// On the product of the shares of their plain thresholds that searches agreeing on one MCU row
// reach (agreement.h), in files without restart markers: above any intact picture's.
extern const float kAgreementThreshold;

}  // namespace kz::enhance
