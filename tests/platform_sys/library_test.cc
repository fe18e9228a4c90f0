// Run-time library loading by full path.
#include "platform/library.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "child.h"

namespace kz::platform {
namespace {

TEST(LibraryTest, LoadsByFullPathFindsExportsAndKeepsThemLocal) {
  // The extension does not matter: the service loads a library named like a DLL.
  test::TempDir dir("library");
  const auto copy = dir.path() / "KZTestModule.dll";
  std::filesystem::copy_file(std::string(KZ_PROGRAM_DIR) + "/libkz_test_module.so", copy);
  auto library = Library::Load(copy.string());
  ASSERT_TRUE(library.ok()) << library.status().context();
  auto* add = library->Function<int(int, int)>("kz_test_add");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 3), 5);
  EXPECT_EQ(library->Symbol("kz_no_such_export"), nullptr);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "kz_test_add"), nullptr);

  Library moved = std::move(library).value();
  EXPECT_TRUE(moved.is_loaded());
  EXPECT_TRUE(moved.Close().ok());
  EXPECT_FALSE(moved.is_loaded());
  EXPECT_EQ(moved.Symbol("kz_test_add"), nullptr);
}

TEST(LibraryTest, MissingOrUnqualifiedLibrariesAreRefused) {
  EXPECT_EQ(Library::Load("/nonexistent/KZImageEnhance.dll").status().code(),
            StatusCode::kNotFound);
  EXPECT_EQ(Library::Load(std::string(KZ_PROGRAM_DIR) + "/kz_sys_helper").status().code(),
            StatusCode::kNotFound);  // a program, not a library
  // Without a folder the loader would search the system's folders.
  EXPECT_EQ(Library::Load("libc.so.6").status().code(), StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace kz::platform
