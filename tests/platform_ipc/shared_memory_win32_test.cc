// Named mappings on Win32: a section's size is fixed when it is made.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/shared_memory.h"

namespace kz::platform::testing {
namespace {

TEST(SharedMemoryWin32Test, OpenerAskingForMoreThanTheSectionHoldsIsRefused) {
  auto small = SharedMemory::CreateOrOpen("KZTestFixedSection", 100);
  ASSERT_TRUE(small.ok()) << small.status().context();
  auto view = small->Map();
  ASSERT_TRUE(view.ok());
  EXPECT_EQ(view->bytes().size(), 100u);
  // Within the section's last page is within the section: Win32 maps whole pages.
  EXPECT_TRUE(SharedMemory::CreateOrOpen("KZTestFixedSection", 4096).ok());
  EXPECT_EQ(SharedMemory::CreateOrOpen("KZTestFixedSection", 4097).status().code(),
            StatusCode::kTooLarge);
  EXPECT_EQ(SharedMemory::CreateOrOpen("a\\b", 10).status().code(), StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace kz::platform::testing
