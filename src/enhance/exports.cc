// The library's C entry points. Nothing may cross them but the result: an exhausted memory or
// any other exception becomes the failure value of the call.
#include <algorithm>
#include <cstdint>

#include "enhance/damage.h"
#include "enhance/enlarge.h"
#include "enhance/kz_image_enhance.h"
#include "enhance/similarity.h"

extern "C" {

KZ_ENHANCE_API int32_t EnhanceMemData(const uint8_t* source, uint32_t sourceLength, uint8_t* target,
                                      uint32_t targetCapacity) {
  try {
    // A count above the signed result's range could not be reported; the service could not take
    // such a result anyway.
    const std::size_t capacity = std::min<std::uint32_t>(targetCapacity, INT32_MAX);
    return static_cast<int32_t>(kz::enhance::EnlargeJpeg(source, sourceLength, target, capacity));
  } catch (...) {
    return 0;
  }
}

KZ_ENHANCE_API int32_t KZCalcDamageProportion(const uint8_t* input, uint32_t inputLength) {
  try {
    return kz::enhance::RateDamage(input, inputLength);
  } catch (...) {
    return 100;
  }
}

KZ_ENHANCE_API uint8_t KZbeSimilarPictures(const uint8_t* input, uint32_t inputLength,
                                           const uint8_t* candidate, uint32_t candidateLength) {
  try {
    return kz::enhance::ScoreSimilarity(input, inputLength, candidate, candidateLength).similar ? 1
                                                                                                : 0;
  } catch (...) {
    return 0;
  }
}

}  // extern "C"
