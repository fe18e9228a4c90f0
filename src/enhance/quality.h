// The IJG quality setting that most probably produced a quantisation table.
#pragma once

#include <array>
#include <cstdint>

namespace kz::enhance {

// The quality (1-100) whose scaled standard luminance table, as the IJG encoder builds it, lies
// nearest to table (natural order). Tables written by other encoders get the nearest quality.
int EstimateIjgQuality(const std::array<std::uint16_t, 64>& luma_table);

}  // namespace kz::enhance
