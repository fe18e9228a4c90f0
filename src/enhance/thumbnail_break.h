// Where a picture stops agreeing with its camera's thumbnail. A misread or spliced stretch that
// the decoder got over leaves the DC values offset from some MCU on to the end; the thumbnail was
// made from the intact picture, so from that MCU on, in raster order, the picture's block means
// differ from the thumbnail by an amount they do not differ by above it, however smooth the
// picture itself runs across the break.
#pragma once

#include <limits>

#include "enhance/jpeg_reader.h"

namespace kz::enhance {

struct ThumbnailInput {
  // The picture at reduced scale, in its stored colour space: its rows above the decoder's first
  // warning (below it the picture is damaged already) of output_height.
  const Plane8* picture = nullptr;
  int output_height = 0;
  const Plane8* thumbnail = nullptr;  // the thumbnail, whole, in its stored colour space
  int mcu_height = 0;                 // one MCU row in pixels of picture
  // The first row of a banner along the picture's bottom, in rows of picture (banner.h); at or
  // past picture's last row where there is none. The thumbnail holds it too, but its edge,
  // resampled there across few rows, parts from the picture's like an offset's: it is compared
  // above the banner only.
  int banner_top = std::numeric_limits<int>::max();
};

struct ThumbnailBreak {
  // The thumbnail was compared: it covers the picture's scene (whole, or letterboxed into it)
  // and is no larger than the picture.
  bool compared = false;
  // How far the picture's difference from the thumbnail moves at the strongest split in MCU
  // order, against how far it wanders elsewhere (the strongest component's): a z value.
  float evidence = 0;
  // The same for the move between a few thumbnail rows' worth of samples on either side of the
  // split only, negative against the split's direction: an offset's whole move, a drift's little.
  float step = 0;
  int mcu_row = -1;  // the MCU row that holds the first sample after the split
  // A spliced or misread stretch that the decoder read on through shows content of its own, not
  // an offset: from some MCU row on, the first component's differences from the thumbnail,
  // against the thumbnail's own detail there, are typically many times those above. The ratio
  // of their medians below and above the MCU row where it is largest (the fit to the thumbnail
  // taken from above the row only, where the picture is still the thumbnail's).
  float garbage = 0;
  int garbage_mcu_row = -1;
};

ThumbnailBreak ScoreAgainstThumbnail(const ThumbnailInput& input);

}  // namespace kz::enhance
