/*
 * Loads the enhancement library from the program folder, looks up its three exports and calls the
 * enlarging one. A failed load or lookup leaves null function pointers, which must be tested
 * before a call; the addresses must not outlive the EnhanceLibrary.
 */
#include "repair/enhance_library.h"

#include "platform/system.h"

namespace kz {

const std::string& programFolderA() {
  // Initialised once even when threads race here; an empty folder is kept too, so a failure is not
  // retried.
  static const std::string folder = platform::ProgramFolderAnsi();
  return folder;
}

EnhanceLibrary::EnhanceLibrary() {
  const std::string& folder = programFolderA();
  // Without the folder the name alone would be looked up elsewhere: load nothing.
  if (folder.empty()) return;
  auto loaded = platform::Library::Load(folder + kEnhanceLibraryFileName);
  if (!loaded.ok()) return;
  module = std::move(loaded).value();
  enhanceMemData = module.Function<EnhanceMemDataFunction>("EnhanceMemData");
  calcDamageProportion = module.Function<CalcDamageProportionFunction>("KZCalcDamageProportion");
  beSimilarPictures = module.Function<BeSimilarPicturesFunction>("KZbeSimilarPictures");
}

bool EnhanceImageData(const std::uint8_t* source, std::int64_t sourceLength, std::uint8_t* target,
                      std::int64_t& resultLength, std::uint32_t targetCapacity) {
  // Tested before the library object exists, so bad arguments cost no load.
  if (source == nullptr || target == nullptr || sourceLength <= 0) return false;
  const EnhanceLibrary library;
  return EnhanceImageData(library, source, sourceLength, target, resultLength, targetCapacity);
}

bool EnhanceImageData(const EnhanceLibrary& library, const std::uint8_t* source,
                      std::int64_t sourceLength, std::uint8_t* target, std::int64_t& resultLength,
                      std::uint32_t targetCapacity) {
  if (source == nullptr || target == nullptr || sourceLength <= 0) return false;
  std::int32_t count = 0;
  if (library.enhanceMemData != nullptr)
    count = library.enhanceMemData(source, static_cast<std::uint32_t>(sourceLength), target,
                                   targetCapacity);
  // A count of -1 is stored as -1 and gives false; without the export the initial 0 is stored.
  resultLength = count;
  return count > 0;
}

}  // namespace kz
