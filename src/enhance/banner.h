// A camera's info banner: a band along the picture's bottom edge, black (or white) but for its
// text, burnt in over the scene. Its glyphs' blocks hold terms no block of the scene holds and
// their edges jump as no scene's do, and its top edge steps whole rows: to the searches for
// damage it looks like damage, though it is the picture.
#pragma once

#include "enhance/jpeg_reader.h"

namespace kz::enhance {

// The first row of the banner along the bottom of picture (its first channel judged), or
// picture.height where there is none. A band taller than kMaxBannerShare of the picture is none:
// a banner is a line or two of text, and damage that left the rows below it black or white must
// not be passed over for one.
int BannerTop(const Plane8& picture);

inline constexpr int kMaxBannerShare = 8;  // 1 / kMaxBannerShare of the rows at most

}  // namespace kz::enhance
