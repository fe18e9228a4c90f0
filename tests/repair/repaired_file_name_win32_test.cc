// Names that exist on Windows in forms that cannot be opened for reading or writing.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>

#include "repair/repaired_file_name.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;
using testing::U16;
using testing::U8;

// A read-only file, and a file that another handle holds open without sharing (which no one
// else can open at all): both exist, and neither may be handed back.
TEST(MakeRepairedFileNameTest, AnythingThatExistsIsTaken) {
  {
    TempFolder temp;
    const auto name = temp / "b_Repaired.c";
    std::ofstream(name) << "theirs";
    ASSERT_TRUE(SetFileAttributesW(name.wstring().c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(U8(MakeRepairedFileName(U16(temp / "b.c"))), (temp / "b_Repaired_0.c").string())
        << "read-only file";
    SetFileAttributesW(name.wstring().c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  {
    TempFolder temp;
    const auto name = temp / "b_Repaired.c";
    const HANDLE held = CreateFileW(name.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(U8(MakeRepairedFileName(U16(temp / "b.c"))), (temp / "b_Repaired_0.c").string())
        << "file held open without sharing";
    CloseHandle(held);
  }
}

}  // namespace
}  // namespace kz
