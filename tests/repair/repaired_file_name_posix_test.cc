// Names that exist on POSIX in forms that cannot be opened for reading.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <fstream>

#include "repair/repaired_file_name.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;
using testing::U16;
using testing::U8;

// Each of these exists, and none can be opened for reading (or opening would block); none may
// ever be handed back. As root a mode-000 file can still be read: the row then only shows that
// readability plays no part.
TEST(MakeRepairedFileNameTest, AnythingThatExistsIsTaken) {
  struct Case {
    const char* what;
    void (*make)(const std::filesystem::path&);
  };
  const auto cases = std::to_array<Case>({
      {"file of mode 000",
       [](const std::filesystem::path& p) {
         std::ofstream(p) << "theirs";
         ASSERT_EQ(chmod(p.c_str(), 0), 0);
       }},
      {"dangling symbolic link",
       [](const std::filesystem::path& p) {
         std::filesystem::create_symlink(p.parent_path() / "nowhere", p);
       }},
      {"FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
  });
  for (const auto& c : cases) {
    TempFolder temp;
    c.make(temp / "b_Repaired.c");
    EXPECT_EQ(U8(MakeRepairedFileName(U16(temp / "b.c"))), (temp / "b_Repaired_0.c").string())
        << c.what;
  }
}

}  // namespace
}  // namespace kz
