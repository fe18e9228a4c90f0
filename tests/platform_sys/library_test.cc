// Run-time library loading by full path.
#include "platform/library.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "helpers.h"

namespace kz::platform {
namespace {

TEST(LibraryTest, LoadsByFullPathFindsExportsAndUnloads) {
  // The extension does not matter: the service loads a library named like a DLL.
  test::TempDir dir("library");
  const auto copy = dir.path() / "KZTestModule.dll";
  std::filesystem::copy_file(std::filesystem::path(KZ_PROGRAM_DIR) / KZ_TEST_MODULE, copy);
  auto library = Library::Load(copy.string());
  ASSERT_TRUE(library.ok()) << library.status().context();
  auto* add = library->Function<int(int, int)>("kz_test_add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(library->Symbol("kz_no_such_export"), nullptr);

  Library moved = std::move(library).value();
  EXPECT_TRUE(moved.is_loaded());
  EXPECT_TRUE(moved.Close().ok());
  EXPECT_FALSE(moved.is_loaded());
  EXPECT_EQ(moved.Symbol("kz_test_add"), nullptr);
}

TEST(LibraryTest, MissingOrUnqualifiedLibrariesAreRefused) {
  test::TempDir dir("library");
  EXPECT_EQ(Library::Load((dir.path() / "KZImageEnhance.dll").string()).status().code(),
            StatusCode::kNotFound);
  // Without a folder the loader would search the system's folders.
  EXPECT_EQ(Library::Load(KZ_TEST_MODULE).status().code(), StatusCode::kInvalidArgument);
  EXPECT_EQ(Library::Load("KZImageEnhance.dll").status().code(), StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace kz::platform
