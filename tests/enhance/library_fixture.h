// Loads the shared object from the program folder by its full path and resolves its exported C
// entry points, as the service does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/library.h"

namespace kz::enhance::testing {

class LibraryFixture {
 public:
  using EnhanceFn = int32_t (*)(const uint8_t*, uint32_t, uint8_t*, uint32_t);
  using DamageFn = int32_t (*)(const uint8_t*, uint32_t);
  using SimilarFn = uint8_t (*)(const uint8_t*, uint32_t, const uint8_t*, uint32_t);

  void Load() {
    const std::string path = std::string(KZ_PROGRAM_DIR) + "/KZImageEnhance.dll";
    auto library = platform::Library::Load(path);
    ASSERT_TRUE(library.ok()) << library.status().context();
    library_ = std::move(library.value());
    enhance_ =
        library_.Function<int32_t(const uint8_t*, uint32_t, uint8_t*, uint32_t)>("EnhanceMemData");
    damage_ = library_.Function<int32_t(const uint8_t*, uint32_t)>("KZCalcDamageProportion");
    similar_ = library_.Function<uint8_t(const uint8_t*, uint32_t, const uint8_t*, uint32_t)>(
        "KZbeSimilarPictures");
    ASSERT_TRUE(enhance_ && damage_ && similar_);
  }

 protected:
  platform::Library library_;
  EnhanceFn enhance_ = nullptr;
  DamageFn damage_ = nullptr;
  SimilarFn similar_ = nullptr;
};

}  // namespace kz::enhance::testing
