// The binding of the enhancement library: loaded from the program folder for each use, its
// count taken as it comes, nothing loaded for input that cannot be enlarged.
#include "repair/enhance_library.h"

#include <gtest/gtest.h>

#include "program_folder.h"
#include "repair_fixtures.h"

namespace kz::test {
namespace {

// Both halves run on the same thumbnail, so the size of the target alone decides between success
// and failure. When InOwnProgramFolder returns false, the test ends here without checking
// anything.
TEST(EnhanceLibrary, EnlargesThroughTheLibraryInTheProgramFolder) {
  if (!InOwnProgramFolder(FolderLayout())) return;
  EXPECT_EQ(programFolderA(), ProgramFolder().string());
  {
    // The inner block destroys this object before EnhanceImageData is called below, so that call
    // cannot lean on a binding held by the test.
    const EnhanceLibrary library;
    EXPECT_TRUE(library.module.is_loaded());
    EXPECT_NE(library.enhanceMemData, nullptr);
    EXPECT_NE(library.calcDamageProportion, nullptr);
    EXPECT_NE(library.beSimilarPictures, nullptr);
  }
  const Bytes thumbnail = Thumbnail();
  Bytes target(1 << 20);
  // -5 is neither a length nor the 0 of a failure, so a call that leaves it untouched fails the
  // check below.
  std::int64_t resultLength = -5;
  ASSERT_TRUE(EnhanceImageData(thumbnail.data(), static_cast<std::int64_t>(thumbnail.size()),
                               target.data(), resultLength,
                               static_cast<std::uint32_t>(target.size())));
  // This has to stop the test: a negative length cast to std::size_t would ask resize for a huge
  // buffer.
  ASSERT_GT(resultLength, 0);
  target.resize(static_cast<std::size_t>(resultLength));
  const auto decoded = DecodeJpeg(target);
  ASSERT_TRUE(decoded.has_value());
  EXPECT_EQ(decoded->width, 320);
  EXPECT_EQ(decoded->height, 240);

  SCOPED_TRACE("a target too small for the result: the library's 0 is a failure");
  Bytes tiny(64);
  // Reset because the first call left a positive length; the 0 below then comes from this call.
  resultLength = -5;
  EXPECT_FALSE(EnhanceImageData(thumbnail.data(), static_cast<std::int64_t>(thumbnail.size()),
                                tiny.data(), resultLength, 64));
  EXPECT_EQ(resultLength, 0);
}

TEST(EnhanceLibrary, NothingToEnlargeLeavesTheLengthAlone) {
  Bytes buffer(16);
  struct Case {
    const char* name;
    const std::uint8_t* source;
    std::int64_t length;
    std::uint8_t* target;
  };
  // Each row spoils one argument and keeps the others usable, so the refusal can come from that
  // argument alone.
  const Case cases[] = {
      {"no source", nullptr, 16, buffer.data()},
      {"no target", buffer.data(), 16, nullptr},
      {"length 0", buffer.data(), 0, buffer.data()},
      {"negative length", buffer.data(), -1, buffer.data()},
  };
  for (const Case& c : cases) {
    // Refused input leaves the caller's value in place, unlike a failed enlargement, which sets it
    // to 0.
    std::int64_t resultLength = 1234;
    EXPECT_FALSE(EnhanceImageData(c.source, c.length, c.target, resultLength, 16)) << c.name;
    EXPECT_EQ(resultLength, 1234) << c.name;
  }
}

TEST(EnhanceLibrary, AMissingLibraryEnlargesNothing) {
  if (!InOwnProgramFolder(FolderLayout().WithoutLibrary())) return;
  const EnhanceLibrary library;
  EXPECT_FALSE(library.module.is_loaded());
  EXPECT_EQ(library.enhanceMemData, nullptr);
  const Bytes thumbnail = Thumbnail();
  Bytes target(1 << 20);
  // The arguments are valid here, so the call gets past the input checks and turns -5 into 0
  // although no library ran.
  std::int64_t resultLength = -5;
  EXPECT_FALSE(EnhanceImageData(thumbnail.data(), static_cast<std::int64_t>(thumbnail.size()),
                                target.data(), resultLength,
                                static_cast<std::uint32_t>(target.size())));
  EXPECT_EQ(resultLength, 0);
}

}  // namespace
}  // namespace kz::test
