// What the JPEG damage-tolerance step needs from the layers above the analyzers: the configured
// threshold, the enhancement library's rating and similarity verdict, and the preview window.
// The repair layer implements it; the analyzers only declare it, so they never depend upward.
#pragma once

#include <cstdint>
#include <optional>

#include "analyzers/preview_state.h"

namespace kz {

class IDamageToleranceServices {
 public:
  virtual ~IDamageToleranceServices() = default;

  // The highest damage percentage that may still be accepted, read anew on every call; the
  // implementation gives 10 when the setting is missing.
  virtual std::int32_t DamageThreshold() = 0;
  // The library's damage percentage of the picture; nullopt when the library or its export is
  // missing.
  virtual std::optional<std::int32_t> DamageRating(const std::uint8_t* data,
                                                   std::uint32_t length) = 0;
  // The library's verdict whether the two pictures are similar; nullopt when the library or its
  // export is missing.
  virtual std::optional<bool> AreSimilar(const std::uint8_t* picture, std::uint32_t pictureLength,
                                         const std::uint8_t* preview,
                                         std::uint32_t previewLength) = 0;
  // Tells the preview window the picture's state; sends nothing when there is no window.
  virtual void Notify(PreviewState state, std::uint64_t requestId) = 0;
};

}  // namespace kz
