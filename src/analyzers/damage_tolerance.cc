// The damage-tolerance step of the JPEG check in preview mode: a slightly damaged picture passes
// as it is when an intact embedded preview resembles it.
#include <cstring>

#include "analyzers/damage_tolerance_services.h"
#include "analyzers/image_kind.h"
#include "analyzers/jpg_analyzer.h"

namespace kz {

bool CJPGAnalyzer::CheckDamageTolerance(const std::uint8_t* data, std::int64_t length,
                                        const CheckOptions& options) {
  if (data == nullptr || !workBuffer) return false;
  // No services: the damage cannot be rated, so the picture goes to repair.
  IDamageToleranceServices* const services = options.services;
  if (services == nullptr) return false;

  const std::int32_t threshold = services->DamageThreshold();
  const auto length32 = static_cast<std::uint32_t>(length);
  std::int32_t damage = 100;
  if (static_cast<std::int32_t>(length32) >= 1) {
    if (const auto rating = services->DamageRating(data, length32)) damage = *rating;
  }
  if (damage > threshold) return false;
  services->Notify(PreviewState::Damaged, options.requestId);

  // Held until the similarity verdict has read the preview.
  std::lock_guard guard(workLock);
  std::memset(workBuffer.get(), 0, static_cast<std::size_t>(ImageBufferSize));
  std::int64_t repairedLength = ImageBufferSize;
  std::int32_t enlargeFlag = 0;
  if (!RepairData(data, length, workBuffer.get(), &repairedLength, &enlargeFlag, 0)) return false;
  if (length < 1 || repairedLength < 1) return false;

  const auto similar = services->AreSimilar(data, length32, workBuffer.get(),
                                            static_cast<std::uint32_t>(repairedLength));
  if (!similar.value_or(false)) return false;
  services->Notify(PreviewState::Acceptable, options.requestId);
  return true;
}

}  // namespace kz
