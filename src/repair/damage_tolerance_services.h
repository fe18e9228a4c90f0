// What the JPEG check's damage-tolerance step gets from the repair layer: the threshold from the
// settings file, the enhancement library's rating and similarity verdict, and the preview window.
#pragma once

#include <optional>
#include <string>

#include "analyzers/damage_tolerance_services.h"

namespace kz {

inline constexpr char kSettingsFileName[] = "Config.dat";
inline constexpr std::int32_t kDefaultDamageProportion = 10;
// The settings path is formed in a buffer of this many characters, terminator included.
inline constexpr std::size_t kSettingsPathCapacity = 260;

// programFolderA() + "Config.dat"; nullopt when the program folder is unknown or the path does not
// fit kSettingsPathCapacity.
std::optional<std::string> SettingsFilePath();

class DamageToleranceServices final : public IDamageToleranceServices {
 public:
  // "DamageProportion" in section "register" of the settings file, read on every call; 10 when the
  // file, section or key is missing, and when no settings path can be formed: a cut path could
  // name another file, whose value would then be trusted.
  std::int32_t DamageThreshold() override;
  std::optional<std::int32_t> DamageRating(const std::uint8_t* data, std::uint32_t length) override;
  std::optional<bool> AreSimilar(const std::uint8_t* picture, std::uint32_t pictureLength,
                                 const std::uint8_t* preview, std::uint32_t previewLength) override;
  void Notify(PreviewState state, std::uint64_t requestId) override;
};

}  // namespace kz
