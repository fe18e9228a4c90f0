// Idle pages handed back: a private buffer stays usable where it is and keeps the bytes of the
// partial pages at its ends; a shared view keeps every byte, for itself and for other openers.
#include "platform/idle_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "ipc_test_support.h"
#include "platform/shared_memory.h"
#include "platform/system.h"

namespace kz::platform::testing {
namespace {

constexpr std::size_t kSize = 8 * 1024 * 1024 + 123;  // not a whole number of pages

TEST(IdleMemoryTest, PrivateBufferStaysUsableAndKeepsItsPartialPages) {
  auto buffer = std::make_unique<std::byte[]>(kSize + 1);
  // Off any page boundary at both ends.
  const std::span<std::byte> bytes(buffer.get() + 1, kSize);
  std::fill(bytes.begin(), bytes.end(), std::byte{0xA5});
  ReleasePrivatePages(bytes);
  // The first and last bytes share their pages with memory outside the span: never dropped.
  EXPECT_EQ(bytes.front(), std::byte{0xA5});
  EXPECT_EQ(bytes.back(), std::byte{0xA5});
  // Inside, the bytes are zero on POSIX and unspecified on Win32; either way the buffer takes
  // new bytes at the same place.
  const std::byte middle = bytes[kSize / 2];
  if (PathSeparator() == u'/') {
    EXPECT_EQ(middle, std::byte{0});
  }
  std::fill(bytes.begin(), bytes.end(), std::byte{0x3C});
  EXPECT_TRUE(
      std::all_of(bytes.begin(), bytes.end(), [](std::byte b) { return b == std::byte{0x3C}; }));
  ReleasePrivatePages({});  // nothing to do
}

TEST(IdleMemoryTest, SharedViewKeepsItsBytes) {
  ObjectIsolation isolation;
  const std::string name = "kz_idle_view";
  auto memory = SharedMemory::CreateOrOpen(name, kSize);
  ASSERT_TRUE(memory.ok()) << memory.status().context();
  auto view = memory->Map();
  auto other = memory->Map();
  ASSERT_TRUE(view.ok() && other.ok());
  auto bytes = view->bytes();
  for (std::size_t i = 0; i < kSize; i += 4096) bytes[i] = static_cast<std::byte>(i / 4096);
  ReleaseResidentPages(*view);
  for (std::size_t i = 0; i < kSize; i += 4096) {
    ASSERT_EQ(bytes[i], static_cast<std::byte>(i / 4096)) << i;
    ASSERT_EQ(other->bytes()[i], static_cast<std::byte>(i / 4096)) << i;
  }
}

}  // namespace
}  // namespace kz::platform::testing
