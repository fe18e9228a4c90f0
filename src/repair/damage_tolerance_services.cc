/*
 * Answers each call afresh: the threshold is read from the settings file, while the rating and the
 * similarity verdict each load the enhancement library for that one call. No result is cached
 * between calls, and an absent library or export shows as nullopt, not as a verdict.
 */
#include "repair/damage_tolerance_services.h"

#include "platform/profile.h"
#include "repair/enhance_library.h"
#include "repair/preview_notifier.h"

namespace kz {

std::optional<std::string> SettingsFilePath() {
  const std::string& folder = programFolderA();
  if (folder.empty()) return std::nullopt;
  std::string path = folder + kSettingsFileName;
  // The size leaves out the terminator, so 259 characters is the longest path accepted: a
  // 249-character folder plus the 10 of the file name.
  if (path.size() >= kSettingsPathCapacity) return std::nullopt;
  return path;
}

std::int32_t DamageToleranceServices::DamageThreshold() {
  const auto path = SettingsFilePath();
  if (!path) return kDefaultDamageProportion;
  return platform::ReadProfileInt("register", "DamageProportion", kDefaultDamageProportion, *path);
}

std::optional<std::int32_t> DamageToleranceServices::DamageRating(const std::uint8_t* data,
                                                                  std::uint32_t length) {
  const EnhanceLibrary library;
  if (library.calcDamageProportion == nullptr) return std::nullopt;
  return library.calcDamageProportion(data, length);
}

std::optional<bool> DamageToleranceServices::AreSimilar(const std::uint8_t* picture,
                                                        std::uint32_t pictureLength,
                                                        const std::uint8_t* preview,
                                                        std::uint32_t previewLength) {
  const EnhanceLibrary library;
  if (library.beSimilarPictures == nullptr) return std::nullopt;
  // Any nonzero byte counts as similar.
  return library.beSimilarPictures(picture, pictureLength, preview, previewLength) != 0;
}

void DamageToleranceServices::Notify(PreviewState state, std::uint64_t requestId) {
  NotifyPreview(state, RequestIdFromWord(requestId));
}

}  // namespace kz
