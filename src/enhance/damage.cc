// The damage rating: the share of the picture's area, as whole rows from the top, that does not
// decode from clean data.
//
// Method. The picture is decoded at 1/8 scale (the entropy decoder still reads every bit, the
// inverse DCT shrinks to the DC term) until the first libjpeg warning that arises inside a scan's
// entropy-coded data; the iMCU row the entropy decoder was then working on is the first damaged
// row, and that row and every row below it count as destroyed (see jpeg_reader.cc for why the
// input side, not the output row, is what counts). The rating is ceil(100 * destroyed / height),
// so any destroyed row rates at least 1.
// - Sequential files end their clean data where the data is cut or first corrupt; rows after a
//   corrupt stretch that a restart marker brings back are still counted as destroyed, because
//   the picture cannot be trusted past the first fault.
// - Progressive and other multi-scan files: every scan is read before any output. A row is clean
//   only when it shows what the intact file would, that is when every coefficient of every
//   component reached its full precision. A cut inside the file's last scan leaves the rows above
//   the cut complete; a cut anywhere earlier, or between two scans, leaves every row short of
//   detail (the picture is blurred all over, or misses colour): 100. Rating the visible step at
//   the cut instead would pass a picture that lacks most of its detail as nearly intact.
//   A component that no scan ever reached: 100.
// - Warnings outside scan data (odd headers, junk after the last row) destroy no rows.
// - No decodable header, a picture larger than the decoder's limits, or a fatal error before the
//   first row: 100.
#include "enhance/damage.h"

#include "enhance/jpeg_reader.h"

namespace kz::enhance {

int RateDamage(const std::uint8_t* data, std::size_t length) {
  const DecodeResult result = DecodeJpeg(data, length,
                                         DecodeOptions{.out_space = JCS_GRAYSCALE,
                                                       .scale_denom = 8,
                                                       .stop_at_damage = true,
                                                       .want_pixels = false,
                                                       .keep_stored_space = true});
  if (!result.header_ok || result.height <= 0) return 100;
  const std::int64_t destroyed = result.height - result.clean_rows;
  if (destroyed <= 0) return 0;
  return static_cast<int>((destroyed * 100 + result.height - 1) / result.height);
}

}  // namespace kz::enhance
