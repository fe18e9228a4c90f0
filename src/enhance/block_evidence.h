// What a picture's quantised blocks show of damage before any inverse transform: the DC values
// as a picture at 1/8 scale, and blocks that no 8-bit picture can give.
#pragma once

#include <vector>

#include "enhance/jpeg_reader.h"

namespace kz::enhance {

// The picture at 1/8 scale (the size a 1/8 decode has) from the blocks' DC values alone, in the
// stored colour space, at most three channels; a subsampled component's block covers all the
// pixels of its area, unsmoothed. Empty when the grids do not fit the size.
Plane8 DcPicture(const std::vector<BlockGrid>& grids, int width, int height);

// The top row, in the picture's own rows, of the first block whose dequantised coefficients carry
// more energy than any block of 8-bit samples can (what garbage decoded from misread data often
// does), or -1 when there is none.
int FirstImpossibleRow(const std::vector<BlockGrid>& grids);

}  // namespace kz::enhance
