// A FIFO named like a picture holds a file repair inside the coordinator: every open for
// reading waits for a writer.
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

// Lets one waiting open for reading of the FIFO through; false when no reader is waiting.
bool LetOneOpenThrough(const fs::path& fifo) {
  const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  close(fd);
  return true;
}

TEST_F(CoordinatorConcurrency, FileAndMemoryRoadsRunSideBySideAndEachRoadOneCallAtATime) {
  TempDir folder;
  const fs::path fifo = folder.path() / "stuck.gif";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Another analyzer than the FIFO's, so that only the coordinator can keep the two apart.
  const fs::path damaged = folder.path() / "a.jpg";
  const Bytes preview = LargePreview();
  WriteAll(damaged, DamagedJpegWith(preview));
  RepairCoordinator& coordinator = RepairCoordinator::Instance();

  std::u16string stuckResult = u"not emptied";
  auto stuck = platform::Thread::Start([&] {
    coordinator.RepairFileAtPath(U16(fifo), stuckResult);
    return 0u;
  });
  ASSERT_TRUE(stuck.ok());
  // Its first open (the measurement) comes after it took the file road; from then on it holds
  // that road, and it waits again at its next open.
  while (!LetOneOpenThrough(fifo)) std::this_thread::sleep_for(1ms);

  std::u16string nextResult = u"not emptied";
  auto next = platform::Thread::Start([&] {
    coordinator.RepairFileAtPath(U16(damaged), nextResult);
    return 0u;
  });
  ASSERT_TRUE(next.ok());

  // The in-memory road is free meanwhile.
  Block block(DamagedJpegWith(Thumbnail()), 0, 7);
  coordinator.RepairMemoryImage(block.bytes.get(), block.bytes.get());
  EXPECT_TRUE(block.Header().repaired);
  const auto enlarged = DecodeJpeg(block.Image());
  ASSERT_TRUE(enlarged.has_value());
  EXPECT_EQ(enlarged->width, 320);

  // The second file repair waits for the abandoned first one.
  EXPECT_EQ(next->WaitFor(300ms), platform::WaitResult::kTimedOut);
  EXPECT_FALSE(stuck->finished());
  while (!stuck->finished()) {
    LetOneOpenThrough(fifo);
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(next->WaitFor(30s), platform::WaitResult::kFinished);
  EXPECT_EQ(stuckResult, u"");
  EXPECT_EQ(nextResult, U16(folder.path() / "a_Repaired.jpg"));
  EXPECT_EQ(ReadAll(folder.path() / "a_Repaired.jpg"), preview);
  EXPECT_FALSE(fs::exists(folder.path() / "stuck_Repaired.gif"));
}

}  // namespace
}  // namespace kz::test
