// The binding of the enhancement library "KZImageEnhance.dll", an outside component loaded from
// the program folder for each use and released right after it, so that the service keeps no
// handle to it between repairs.
#pragma once

#include <cstdint>
#include <string>

#include "platform/library.h"

namespace kz {

// The exports' types, declared here: the library is an outside component and ships no header to us.
extern "C" {
using EnhanceMemDataFunction = std::int32_t(const std::uint8_t* source, std::uint32_t sourceLength,
                                            std::uint8_t* target, std::uint32_t targetCapacity);
using CalcDamageProportionFunction = std::int32_t(const std::uint8_t* input,
                                                  std::uint32_t inputLength);
using BeSimilarPicturesFunction = std::uint8_t(const std::uint8_t* input, std::uint32_t inputLength,
                                               const std::uint8_t* candidate,
                                               std::uint32_t candidateLength);
}

inline constexpr char kEnhanceLibraryFileName[] = "KZImageEnhance.dll";

// The drive and directory of the running executable as ANSI text, with the trailing separator;
// computed once per process. Empty when the executable's path cannot be obtained.
const std::string& programFolderA();

// One load of the library. Every entry is empty when the library or that export is missing.
// Addresses are valid while the object lives.
class EnhanceLibrary {
 public:
  // Loads programFolderA() + "KZImageEnhance.dll"; nothing when the program folder is unknown.
  EnhanceLibrary();
  EnhanceLibrary(const EnhanceLibrary&) = delete;
  EnhanceLibrary& operator=(const EnhanceLibrary&) = delete;

  platform::Library module;
  EnhanceMemDataFunction* enhanceMemData = nullptr;
  CalcDamageProportionFunction* calcDamageProportion = nullptr;
  BeSimilarPicturesFunction* beSimilarPictures = nullptr;
};

// Enlarges `source` into `target` through a fresh load of the library. False, with nothing loaded
// and `resultLength` unchanged, for a null buffer or a sourceLength of 0 or less. Otherwise
// `resultLength` receives the library's byte count widened with its sign (0 without the library
// or its export), and the result is true exactly when that count is above 0. The count is the
// library's word: a caller compares it with `targetCapacity` before it uses the bytes.
bool EnhanceImageData(const std::uint8_t* source, std::int64_t sourceLength, std::uint8_t* target,
                      std::int64_t& resultLength, std::uint32_t targetCapacity);
// The same through a library the caller holds loaded (a batch that enlarges many pictures on
// several threads at once loads it one time).
bool EnhanceImageData(const EnhanceLibrary& library, const std::uint8_t* source,
                      std::int64_t sourceLength, std::uint8_t* target, std::int64_t& resultLength,
                      std::uint32_t targetCapacity);

}  // namespace kz
