// Named mappings and named mutexes across processes.
#include <gtest/gtest.h>

#include <cstring>

#include "ipc_test_support.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"

namespace kz::platform::testing {
namespace {

// Checks named mappings and mutexes through several handles in this process and through helpers
// that open the same names. Events put the processes in order: a helper sets one after answering
// in the mapping or taking the mutex, and the test waits for it before looking. Exit codes then
// tell whether the helper saw what it expected.
constexpr std::uint64_t kMappingSize = 52'433'408;  // the channel's block and its 512 spare bytes

class SharedObjectsTest : public ::testing::Test {
 protected:
  // Outlives the locals of the test body, so handles and helpers are gone before the POSIX
  // directory is removed.
  ObjectIsolation isolation_;
};

TEST_F(SharedObjectsTest, MappingIsSharedWithAnotherProcessAndStartsAsZeros) {
  auto memory = SharedMemory::CreateOrOpen("IMGRepair_ShareMemory_ClickFile", kMappingSize);
  ASSERT_TRUE(memory.ok()) << memory.status().context();
  auto view = memory->Map();
  ASSERT_TRUE(view.ok()) << view.status().context();
  auto bytes = view->bytes();
  ASSERT_EQ(bytes.size(), kMappingSize);
  EXPECT_EQ(bytes[0], std::byte{0});
  EXPECT_EQ(bytes[kMappingSize / 2], std::byte{0});
  EXPECT_EQ(bytes[kMappingSize - 1], std::byte{0});

  // Both ends are written before the helper starts, since it compares them as soon as it has
  // mapped the memory.
  std::memcpy(bytes.data(), "request", 7);
  // Fills bytes 52,433,404 to 52,433,407, the last four, so the helper's check reaches the very
  // end of the mapping.
  std::memcpy(bytes.data() + kMappingSize - 4, "tail", 4);
  auto done = NamedEvent::CreateOrOpen("done");
  ASSERT_TRUE(done.ok());
  Helper peer({"map", "IMGRepair_ShareMemory_ClickFile", std::to_string(kMappingSize), "done"});
  ASSERT_TRUE(done->Wait(std::chrono::seconds(30)).ok());
  EXPECT_EQ(peer.Wait(), kHelperOk);
  EXPECT_EQ(std::memcmp(bytes.data(), "replied", 7), 0);

  // The view outlives the mapping object, as a Win32 view outlives its handle.
  ASSERT_TRUE(memory->Close().ok());
  EXPECT_EQ(std::memcmp(view->bytes().data(), "replied", 7), 0);
}

TEST_F(SharedObjectsTest, MappingContentsAreSharedByOpenersAndSizesAreChecked) {
  auto first = SharedMemory::CreateOrOpen("m", 10000);
  ASSERT_TRUE(first.ok());
  auto first_view = first->Map();
  ASSERT_TRUE(first_view.ok());
  std::memcpy(first_view->bytes().data(), "keep", 4);
  // A smaller opener sees the same bytes, and at least what it asked for.
  auto again = SharedMemory::CreateOrOpen("m", 10);
  ASSERT_TRUE(again.ok());
  auto again_view = again->Map();
  ASSERT_TRUE(again_view.ok());
  EXPECT_GE(again_view->bytes().size(), 10u);
  EXPECT_EQ(std::memcmp(again_view->bytes().data(), "keep", 4), 0);
  // Zero is refused even though the mapping exists and has a size.
  EXPECT_EQ(SharedMemory::CreateOrOpen("m", 0).status().code(), StatusCode::kInvalidArgument);
  for (const char* bad : {"", "a/b", ".", ".."})
    EXPECT_EQ(SharedMemory::CreateOrOpen(bad, 10).status().code(), StatusCode::kInvalidArgument)
        << bad;
}

TEST_F(SharedObjectsTest, MutexIsOwnedOnlyWhenFreeAndFreedByCloseOrDeath) {
  auto first = NamedMutex::CreateOrOpen("IMGRepair_Mutex", InitialOwnership::kRequested);
  ASSERT_TRUE(first.ok()) << first.status().context();
  EXPECT_TRUE(first->owned());
  // A second creator gets a handle without ownership, in this process and in another.
  auto second = NamedMutex::CreateOrOpen("IMGRepair_Mutex", InitialOwnership::kRequested);
  ASSERT_TRUE(second.ok());
  EXPECT_FALSE(second->owned());
  // A handle without ownership cannot give up the mutex for the one that has it.
  EXPECT_EQ(second->Release().code(), StatusCode::kAccessDenied);
  // This helper exits before it opens either event, so "held" is still unsignalled when the later
  // holder uses it.
  Helper refused({"mutex", "IMGRepair_Mutex", "held", "release"});
  EXPECT_EQ(refused.Wait(), kHelperNotOwned);

  ASSERT_TRUE(first->Release().ok());
  EXPECT_FALSE(first->owned());
  // The first handle is still open; releasing it was enough to let another take ownership.
  auto third = NamedMutex::CreateOrOpen("IMGRepair_Mutex", InitialOwnership::kRequested);
  ASSERT_TRUE(third.ok());
  EXPECT_TRUE(third->owned());
  ASSERT_TRUE(third->Close().ok());

  // A holder that dies releases it.
  auto held = NamedEvent::CreateOrOpen("held");
  ASSERT_TRUE(held.ok());
  Helper holder({"mutex", "IMGRepair_Mutex", "held", "release"});
  // Without this wait, the open below could take the mutex before the helper does.
  ASSERT_TRUE(held->Wait(std::chrono::seconds(30)).ok());
  auto while_held = NamedMutex::CreateOrOpen("IMGRepair_Mutex", InitialOwnership::kRequested);
  ASSERT_TRUE(while_held.ok());
  EXPECT_FALSE(while_held->owned());
  // "release" is never set, so the helper dies while it still owns the mutex.
  holder.Kill();
  EXPECT_EQ(holder.Wait(), kHelperKilled);
  // The handle opened while the mutex was taken can acquire it now, without being reopened.
  EXPECT_TRUE(while_held->Acquire().ok());
  EXPECT_TRUE(while_held->owned());

  // Nobody else uses this name, so ownership is missing only because it was not requested.
  auto unowned = NamedMutex::CreateOrOpen("other", InitialOwnership::kNotRequested);
  ASSERT_TRUE(unowned.ok());
  EXPECT_FALSE(unowned->owned());
}

}  // namespace
}  // namespace kz::platform::testing
