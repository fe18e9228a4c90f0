// Program folder and tick count.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "helpers.h"
#include "platform/text.h"

namespace kz::platform {
namespace {

TEST(SystemTest, ProgramFolderIsTheExecutablesFolderWithASeparator) {
  const std::u16string folder = ProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), PathSeparator());
  EXPECT_TRUE(test::IsProgramFolder(folder));
  EXPECT_EQ(AnsiToUtf16(ProgramFolderAnsi()), folder);
  // Our own path, not one with other separators or a relative form.
  EXPECT_EQ(folder.find(PathSeparator() == u'/' ? u'\\' : u'/'), std::u16string::npos);
  EXPECT_TRUE(std::filesystem::path(folder).is_absolute());
}

// The unit, not the resolution: the system's tick may advance in steps of 10 to 16 ms, so a
// sleep is only ever compared with bounds that no step size and no unit but milliseconds meet.
TEST(SystemTest, TickCountCountsMilliseconds) {
  const std::uint32_t before = TickCount();
  SleepFor(std::chrono::milliseconds(400));
  const std::uint32_t elapsed = TickCount() - before;  // unsigned: right across a wrap
  EXPECT_GE(elapsed, 200u) << "not milliseconds (seconds or a coarser unit)";
  EXPECT_LT(elapsed, 60000u) << "not milliseconds (a finer unit), or the clock jumped";
  SetErrorMode(0x8007);  // nothing to observe beyond not failing
}

}  // namespace
}  // namespace kz::platform
