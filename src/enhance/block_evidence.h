// What a picture's quantised blocks show of damage before any inverse transform.
#pragma once

#include <vector>

#include "enhance/jpeg_reader.h"

namespace kz::enhance {

// The top row, in the picture's own rows, of the first block whose dequantised coefficients carry
// more energy than any block of 8-bit samples can (what garbage decoded from misread data often
// does), or -1 when there is none.
int FirstImpossibleRow(const std::vector<BlockGrid>& grids);

}  // namespace kz::enhance
