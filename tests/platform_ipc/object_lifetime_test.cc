// Named events and mappings live as long as their last handle, in whatever process, as Win32's
// do: while anyone holds one, openers share its state and bytes; once every holder has closed it
// or died, the next opener makes it anew.
#include <gtest/gtest.h>

#include <cstring>

#include "ipc_test_support.h"
#include "platform/named_event.h"
#include "platform/shared_memory.h"

namespace kz::platform::testing {
namespace {

constexpr char kPicture[] = "picture bytes";

class ObjectLifetimeTest : public ::testing::Test {
 protected:
  // A helper that filled the object (`kind` "map" or "event") and holds it until it is killed.
  void StartHolder(const char* kind, const char* name) {
    held_ = NamedEvent::CreateOrOpen("lifetime.held");
    ASSERT_TRUE(held_.ok());
    holder_ = std::make_unique<Helper>(
        std::vector<std::string>{"hold", kind, name, kPicture, "lifetime.held"});
    ASSERT_TRUE(held_->Wait(std::chrono::seconds(30)).ok()) << "the holder did not start";
    ASSERT_TRUE(held_->Reset().ok());
  }
  void KillHolder() {
    holder_->Kill();
    EXPECT_EQ(holder_->Wait(), kHelperKilled);
  }
  static bool MappingStartsWithPicture(const char* name) {
    auto memory = SharedMemory::CreateOrOpen(name, 1 << 20);
    if (!memory.ok()) return false;
    auto view = memory->Map();
    return view.ok() && std::memcmp(view->bytes().data(), kPicture, sizeof kPicture - 1) == 0;
  }

  ObjectIsolation isolation_;
  Result<NamedEvent> held_ = Status(StatusCode::kNotFound, "not yet");
  std::unique_ptr<Helper> holder_;
};

TEST_F(ObjectLifetimeTest, EventSetByAProcessThatDiedIsNewAndUnsignalled) {
  StartHolder("event", "lifetime.event");
  {
    // Held by the helper: its state is shared.
    auto event = NamedEvent::CreateOrOpen("lifetime.event");
    ASSERT_TRUE(event.ok());
    EXPECT_TRUE(event->Wait(std::chrono::milliseconds(0)).ok());
  }
  KillHolder();
  auto event = NamedEvent::CreateOrOpen("lifetime.event");
  ASSERT_TRUE(event.ok());
  EXPECT_EQ(event->Wait(std::chrono::milliseconds(0)).code(), StatusCode::kTimedOut)
      << "the event kept the state of a process that is gone";

  // The same after an orderly close: this process was the last holder.
  ASSERT_TRUE(event->Set().ok());
  ASSERT_TRUE(event->Close().ok());
  auto again = NamedEvent::CreateOrOpen("lifetime.event");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->Wait(std::chrono::milliseconds(0)).code(), StatusCode::kTimedOut);
}

TEST_F(ObjectLifetimeTest, MappingKeepsItsBytesWhileHeldAndLosesThemWithItsLastHolder) {
  StartHolder("map", "lifetime.map");
  EXPECT_TRUE(MappingStartsWithPicture("lifetime.map")) << "bytes not shared while held";
  // An event held meanwhile by this process keeps its state through the holder's death.
  auto kept = NamedEvent::CreateOrOpen("lifetime.kept");
  ASSERT_TRUE(kept.ok());
  ASSERT_TRUE(kept->Set().ok());
  KillHolder();
  EXPECT_FALSE(MappingStartsWithPicture("lifetime.map"))
      << "a new mapping shows the bytes of a process that is gone";
  auto kept_again = NamedEvent::CreateOrOpen("lifetime.kept");
  ASSERT_TRUE(kept_again.ok());
  EXPECT_TRUE(kept_again->Wait(std::chrono::milliseconds(0)).ok());

  // A view alone keeps its bytes, as a Win32 view keeps its section; once it is gone too, so
  // are they. (Whether an opener meanwhile finds them by name differs: see shared_memory.h.)
  auto memory = SharedMemory::CreateOrOpen("lifetime.map", 1 << 20);
  ASSERT_TRUE(memory.ok());
  auto view = memory->Map();
  ASSERT_TRUE(view.ok());
  std::memcpy(view->bytes().data(), kPicture, sizeof kPicture - 1);
  ASSERT_TRUE(memory->Close().ok());
  EXPECT_EQ(std::memcmp(view->bytes().data(), kPicture, sizeof kPicture - 1), 0);
  ASSERT_TRUE(view->Unmap().ok());
  EXPECT_FALSE(MappingStartsWithPicture("lifetime.map"));
}

}  // namespace
}  // namespace kz::platform::testing
