// Run-time library loading on POSIX: the library's symbols stay local, and a program is no
// library (a Windows loader maps an executable as a module, so this holds here alone).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "helpers.h"
#include "platform/library.h"

namespace kz::platform {
namespace {

TEST(LibraryPosixTest, SymbolsStayLocalAndAProgramIsNoLibrary) {
  auto library = Library::Load(std::string(KZ_PROGRAM_DIR) + "/" KZ_TEST_MODULE);
  ASSERT_TRUE(library.ok()) << library.status().context();
  EXPECT_NE(library->Symbol("kz_test_add"), nullptr);
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "kz_test_add"), nullptr);
  EXPECT_EQ(Library::Load(test::HelperPath()).status().code(), StatusCode::kNotFound);
}

}  // namespace
}  // namespace kz::platform
