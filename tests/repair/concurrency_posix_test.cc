// A FIFO named like a picture: refused by the file road at once.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "concurrency_fixture.h"
#include "platform/thread.h"
#include "repair/repair_coordinator.h"

namespace kz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::u16string U16(const fs::path& path) {
  return path.u16string();
}

// Both roads after a request that names a FIFO: the FIFO is refused like an unreadable file
// (an open of it would wait for a writer for good), and neither road is held by it. That a file
// repair waits for a running one is shown with a slow enhancement in the service's own tests.
TEST_F(CoordinatorConcurrency, FifoNamedLikeAPictureIsRefusedAndHoldsNeitherRoad) {
  TempDir folder;
  const fs::path fifo = folder.path() / "stuck.gif";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const fs::path damaged = folder.path() / "a.jpg";
  const Bytes preview = LargePreview();
  WriteAll(damaged, DamagedJpegWith(preview));
  RepairCoordinator& coordinator = RepairCoordinator::Instance();

  std::u16string fifoResult = u"not emptied";
  auto refused = platform::Thread::Start([&] {
    coordinator.RepairFileAtPath(U16(fifo), fifoResult);
    return 0u;
  });
  ASSERT_TRUE(refused.ok());
  // Only a hang fails this way: the refusal itself takes no time worth measuring.
  ASSERT_EQ(refused->WaitFor(30s), platform::WaitResult::kFinished) << "the FIFO held the road";
  EXPECT_EQ(fifoResult, u"");
  EXPECT_FALSE(fs::exists(folder.path() / "stuck_Repaired.gif"));

  Block block(DamagedJpegWith(Thumbnail()), 0, 7);
  coordinator.RepairMemoryImage(block.bytes.get(), block.bytes.get());
  EXPECT_TRUE(block.Header().repaired);
  const auto enlarged = DecodeJpeg(block.Image());
  ASSERT_TRUE(enlarged.has_value());
  EXPECT_EQ(enlarged->width, 320);

  std::u16string nextResult = u"not emptied";
  coordinator.RepairFileAtPath(U16(damaged), nextResult);
  EXPECT_EQ(nextResult, U16(folder.path() / "a_Repaired.jpg"));
  EXPECT_EQ(ReadAll(folder.path() / "a_Repaired.jpg"), preview);
}

}  // namespace
}  // namespace kz::test
