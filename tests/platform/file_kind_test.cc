// File opens regular files only: anything else is refused like an unreadable file, and at once,
// since an open or read of a FIFO, a pipe or a device may wait for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "file_kind_cases.h"
#include "platform/file.h"
#include "platform/thread.h"

namespace kz::platform {
namespace {

// Long past any open that does not wait: it only turns a hang into a failure with a name.
constexpr std::chrono::seconds kHang{30};

TEST(FileKindTest, OnlyRegularFilesOpen) {
  const auto folder = std::filesystem::temp_directory_path() /
                      ("kz_file_kind_" +
                       std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(folder);
  const auto regular = folder / "picture.jpg";
  std::ofstream(regular) << "bytes";
  struct Mode {
    const char* name;
    FileMode mode;
    bool writes;
  };
  const Mode modes[] = {{"rb", FileMode::kReadBinary, false},
                        {"r", FileMode::kReadText, false},
                        {"wb", FileMode::kWriteBinary, true}};

  for (const Mode& m : modes) {
    auto file = File::Open(regular.u16string(), m.mode);
    EXPECT_TRUE(file.ok()) << "regular file, " << m.name << ": " << file.status().context();
  }
  for (const auto& thing : test::MakeNonRegularNames(folder)) {
    for (const Mode& m : modes) {
      if (m.writes && !thing.writable) continue;
      // Shared with the attempt, which a hang leaves running after the test has failed.
      auto opened = std::make_shared<Status>();
      auto attempt = Thread::Start([opened, path = thing.path, mode = m.mode] {
        *opened = File::Open(path, mode).status();
        return 0u;
      });
      ASSERT_TRUE(attempt.ok());
      ASSERT_EQ(attempt->WaitFor(kHang), WaitResult::kFinished)
          << thing.what << ", " << m.name << ": the open waits";
      // Refused as an unreadable file is (the code is the system's: a FIFO without a reader and
      // a socket give "no such device" on POSIX, a thing that opened is "access denied").
      EXPECT_FALSE(opened->ok()) << thing.what << ", " << m.name << ": " << opened->context();
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace kz::platform
