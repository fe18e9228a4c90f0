// Named mappings on POSIX: files of the object directory, private, their room reserved, grown on
// demand, and emptied by their last holder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>

#include "object_directory_fixture.h"
#include "platform/shared_memory.h"

namespace kz::platform::testing {
namespace {

// The room is taken when the mapping is made, so a full file system refuses the creation instead
// of killing a later reader or writer of the view (SIGBUS); the last holder gives it back.
TEST(SharedMemoryPosixTest, FreshMappingIsAPrivateFileWithItsRoomReservedUntilItsLastHolder) {
  IsolatedObjectDirectory directory;
  constexpr std::uint64_t kSize = 52'433'408;
  const std::string file = directory.objects() + "/map.IMGRepair_ShareMemory_ClickFile";
  auto memory = SharedMemory::CreateOrOpen("IMGRepair_ShareMemory_ClickFile", kSize);
  ASSERT_TRUE(memory.ok()) << memory.status().context();
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(static_cast<std::uint64_t>(st.st_size), kSize);
  EXPECT_GE(static_cast<std::uint64_t>(st.st_blocks) * 512, kSize);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto view = memory->Map();
  ASSERT_TRUE(view.ok());
  std::memcpy(view->bytes().data(), "picture", 7);
  ASSERT_TRUE(memory->Close().ok());
  ASSERT_TRUE(view->Unmap().ok());
  // Nothing of what the block held stays behind its holders.
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
  EXPECT_EQ(st.st_blocks, 0);
}

TEST(SharedMemoryPosixTest, LargerOpenerGrowsTheMappingAndSmallerOnesNeverCutIt) {
  IsolatedObjectDirectory directory;
  auto small = SharedMemory::CreateOrOpen("m", 100);
  ASSERT_TRUE(small.ok());
  auto small_view = small->Map();
  ASSERT_TRUE(small_view.ok());
  std::memcpy(small_view->bytes().data(), "keep", 4);
  auto larger = SharedMemory::CreateOrOpen("m", 10000);
  ASSERT_TRUE(larger.ok());
  auto larger_view = larger->Map();
  ASSERT_TRUE(larger_view.ok());
  EXPECT_EQ(larger_view->bytes().size(), 10000u);
  EXPECT_EQ(std::memcmp(larger_view->bytes().data(), "keep", 4), 0);
  EXPECT_EQ(larger_view->bytes()[9999], std::byte{0});
  auto again = SharedMemory::CreateOrOpen("m", 10);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->Map()->bytes().size(), 10000u);
}

}  // namespace
}  // namespace kz::platform::testing
