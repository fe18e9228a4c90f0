// Program folder and tick count.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/text.h"

namespace kz::platform {
namespace {

TEST(SystemTest, ProgramFolderIsTheExecutablesFolderWithASeparator) {
  const std::string expected = std::filesystem::canonical(KZ_PROGRAM_DIR).string() + "/";
  EXPECT_EQ(ProgramFolderAnsi(), expected);
  EXPECT_EQ(ProgramFolder(), Utf8ToUtf16(expected).value());
  EXPECT_EQ(PathSeparator(), u'/');
}

TEST(SystemTest, TickCountCountsMilliseconds) {
  const std::uint32_t before = TickCount();
  SleepFor(std::chrono::milliseconds(50));
  const std::uint32_t elapsed = TickCount() - before;  // unsigned: right across a wrap
  EXPECT_GE(elapsed, 50u);
  EXPECT_LT(elapsed, 60000u);
  SetErrorMode(0x8003);  // nothing to observe on POSIX beyond not failing
}

}  // namespace
}  // namespace kz::platform
