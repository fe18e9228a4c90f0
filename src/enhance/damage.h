// How much of a damaged JPEG picture the damage destroyed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "enhance/content_break.h"
#include "enhance/misread_block.h"
#include "enhance/scan_syntax.h"
#include "enhance/shift_break.h"
#include "enhance/thumbnail_break.h"

namespace kz::enhance {

// What the decoder and the content say about a picture, before any threshold is applied.
struct DamageEvidence {
  bool header_ok = false;
  bool small = false;   // read at full size, judged by the thresholds for small pictures
  bool coarse = false;  // over 4 MP: read at 1/4 or 1/8, judged by thresholds scaled to them
  // Over a megapixel: more blocks to draw a misread-looking one from, judged by a threshold of
  // their own.
  bool large = false;
  int height = 0;
  int clean_rows = 0;  // rows above the decoder's first warning inside the data
  // Data left over past the last row, or padding no encoder writes: the decoder lost step
  // somewhere.
  bool trailing_junk = false;
  // The data left over is the scan's own, running on past the last MCU (scan_syntax.h): proof
  // that the decoder lost step above, where bytes appended after a clean end are none.
  bool data_runs_on = false;
  int mcu_height = 0;  // one MCU row in the picture's own rows
  // The first row of a banner along the picture's bottom (banner.h), height where there is none
  // (or the decoder stopped above the bottom): the searches pass over it.
  int banner_top = 0;
  int restart_interval = 0;
  bool chroma_blends_rows = false;  // smooth chroma upsampling reaches one row above a break
  // The top row of the first block that no 8-bit picture can give; -1 when none was found (or
  // the blocks were not read).
  int impossible_row = -1;
  // The top row of the first MCU whose entropy-coded data breaks the coding rules, though the
  // decoder read on without a word; -1 when none does (or the data was not walked).
  int syntax_row = -1;
  ScanFault syntax_fault = ScanFault::kNone;
  // The walk's coefficient outliers, in pictures up to 4 MP (walked whether or not the decoder
  // noticed anything, as the thresholds were fitted); empty elsewhere.
  std::vector<CoefficientOutlier> outliers;
  // The luma block one misread byte most likely turned, in single-scan pictures up to 4 MP
  // (judged whether or not anything else noticed damage).
  MisreadBlock misread;
  BreakScores scores;
  // Per MCU row, where the decoder proved damage: how much better the content continues the rows
  // above read whole MCUs along (shift_break.h); empty elsewhere.
  ShiftScores shift;
  // The picture against the thumbnail its Exif segment holds, where it holds one.
  ThumbnailBreak thumbnail;
};

// Where the content is searched for a shift: only where the decoder proved damage (as the rating
// does), or everywhere (for fitting its threshold on intact pictures).
enum class ShiftSearch { kWhereHinted, kAlways };

DamageEvidence GatherEvidence(const std::uint8_t* data, std::size_t length,
                              ShiftSearch shift_search = ShiftSearch::kWhereHinted);

struct DamageFinding {
  bool header_ok = false;  // the picture's size is known
  int height = 0;
  // The first row, in the picture's own size, that does not show what the intact file would;
  // height when nothing was found.
  int first_bad_row = 0;
  // The decoder itself reported damage inside the picture's data (first_bad_row is at or above
  // the row it named).
  bool decoder_damage = false;
  // The picture's content breaks at first_bad_row, above any row the decoder named.
  bool content_break = false;
  // Only the scan's data running on proved damage, and no evidence passed its threshold:
  // first_bad_row is the strongest break's, the likeliest place but no proof of it.
  bool guessed = false;
};

// Locates the first damaged row: the earlier of the decoder's first warning inside the picture's
// data and the first row at which the content breaks. Throws only std::bad_alloc.
DamageFinding LocateDamage(const std::uint8_t* data, std::size_t length);
DamageFinding LocateDamage(const DamageEvidence& evidence);

// The percentage (0-100) of the picture's rows from the first damaged row to the bottom; 100 when
// not even the headers decode. Throws only std::bad_alloc.
int RateDamage(const std::uint8_t* data, std::size_t length);

}  // namespace kz::enhance
