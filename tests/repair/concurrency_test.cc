// Repairs that run at the same time: a file repair and an in-memory repair share no buffer and
// do not wait for each other; two calls of one road do, even when the first has been abandoned
// by its channel. A FIFO named like a picture holds a file repair inside the coordinator (every
// open for reading waits for a writer), and a preview window that does not answer holds an
// in-memory one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "observers.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "repair/memory_image_header.h"
#include "repair/repair_coordinator.h"
#include "repair_fixtures.h"

namespace kz::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::u16string U16(const fs::path& path) {
  return *platform::Utf8ToUtf16(path.string());
}

// Windows of this test are found by this test only.
class CoordinatorConcurrency : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(run_.path() / "run");
    fs::permissions(run_.path() / "run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (run_.path() / "run").c_str(), 1);
  }
  TempDir run_;
};

struct Block {
  explicit Block(const Bytes& image, std::int32_t kind, std::uint8_t id)
      : bytes(std::make_unique<std::byte[]>(kMemoryBlockSize)) {
    MemoryImageHeader header;
    header.requestId.fill(static_cast<std::byte>(id));
    header.imageKind = kind;
    header.imageLength = static_cast<std::int64_t>(image.size());
    WriteMemoryImageHeader(header, std::span<std::byte, 40>(bytes.get(), 40));
    std::memcpy(bytes.get() + 40, image.data(), image.size());
  }
  MemoryImageHeader Header() const {
    return ParseMemoryImageHeader(std::span<const std::byte, 40>(bytes.get(), 40));
  }
  Bytes Image() const {
    const auto* start = reinterpret_cast<const std::uint8_t*>(bytes.get() + 40);
    return Bytes(start, start + Header().imageLength);
  }
  std::unique_ptr<std::byte[]> bytes;
};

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

TEST_F(CoordinatorConcurrency, AnInMemoryRepairWaitsForAnAbandonedOne) {
  RepairCoordinator& coordinator = RepairCoordinator::Instance();
  PreviewWindow window;
  window.Hold();
  Block first(DamagedGif(), 2, 1);
  auto abandoned = platform::Thread::Start([&] {
    coordinator.RepairMemoryImage(first.bytes.get(), first.bytes.get());
    return 0u;
  });
  ASSERT_TRUE(abandoned.ok());
  window.WaitFor(1);  // its Damaged notification is unanswered: it is inside, and stays there

  Block second(DamagedJpegWith(LargePreview()), 0, 2);
  auto later = platform::Thread::Start([&] {
    coordinator.RepairMemoryImage(second.bytes.get(), second.bytes.get());
    return 0u;
  });
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later->WaitFor(300ms), platform::WaitResult::kTimedOut);
  window.Release();
  ASSERT_EQ(abandoned->WaitFor(30s), platform::WaitResult::kFinished);
  ASSERT_EQ(later->WaitFor(30s), platform::WaitResult::kFinished);

  EXPECT_EQ(first.Image(), RepairedGif());
  EXPECT_EQ(second.Image(), LargePreview());
  std::vector<std::pair<std::string, int>> seen;
  for (const auto& n : window.Take())
    seen.emplace_back(PreviewStateName(n.state), std::to_integer<int>(n.requestId[0]));
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {"Damaged", 1}, {"Repaired", 1}, {"Damaged", 2}, {"Repaired", 2}}));
}

}  // namespace
}  // namespace kz::test
