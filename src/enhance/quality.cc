// Quality estimation by matching against every IJG quality: 100 candidates of 64 entries cost
// nothing next to a decode, and unlike a formula over the table's sum it is exact for IJG files.
#include "enhance/quality.h"

#include <cstdlib>

namespace kz::enhance {
namespace {

// The standard luminance table of ITU-T T.81 annex K, natural order.
constexpr std::array<int, 64> kStdLuminance = {
    16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
    14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
    18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};

int ScaledEntry(int base, int quality) {
  const int scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
  const int value = (base * scale + 50) / 100;
  return value < 1 ? 1 : (value > 255 ? 255 : value);
}

}  // namespace

int EstimateIjgQuality(const std::array<std::uint16_t, 64>& luma_table) {
  int best_quality = 75;
  long best_error = -1;
  for (int quality = 1; quality <= 100; ++quality) {
    long error = 0;
    for (int i = 0; i < 64; ++i) {
      const long diff = static_cast<long>(luma_table[i]) - ScaledEntry(kStdLuminance[i], quality);
      error += diff * diff;
    }
    // On a tie the higher quality wins: it loses nothing of what the source kept.
    if (best_error < 0 || error <= best_error) {
      best_error = error;
      best_quality = quality;
    }
  }
  return best_quality;
}

}  // namespace kz::enhance
