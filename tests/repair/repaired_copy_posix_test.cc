// What only POSIX can show of the repaired copy: links, and writes cut short by the file-size
// limit.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <vector>

#include "repair/repaired_copy.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::TempFolder;
using testing::U16;
using testing::U8;

std::vector<std::byte> Bytes(std::size_t count) {
  return std::vector<std::byte>(count, std::byte{0x5A});
}

std::size_t EntryCount(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// A plain "create or truncate" would follow the link and write a file where it points.
TEST(CreateRepairedCopyTest, DanglingLinkIsNeitherFollowedNorReplaced) {
  TempFolder temp;
  std::filesystem::create_symlink(temp / "elsewhere", temp / "b_Repaired.c");
  EXPECT_EQ(U8(CreateRepairedCopy(U16(temp / "b.c"), Bytes(4))),
            (temp / "b_Repaired_0.c").string());
  EXPECT_FALSE(std::filesystem::exists(temp / "elsewhere"));
  EXPECT_TRUE(std::filesystem::is_symlink(temp / "b_Repaired.c"));
}

// Caps the size of files this process may write, so that a write fails part-way as on a full
// disk; the signal the kernel sends for it is ignored so that the write reports the error.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &previous_);
    rlimit limit = previous_;
    limit.rlim_cur = bytes;
    ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &previous_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  bool ok() const { return ok_; }

 private:
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
  bool ok_ = false;
};

TEST(CreateRepairedCopyTest, CopyCutShortIsRemoved) {
  struct Case {
    std::size_t bytes;
    const char* where;
  };
  // A large block fails in the write itself; a small one stays buffered and fails in the close.
  const auto cases = std::to_array<Case>({{100'000, "write"}, {3'000, "close"}});
  for (const auto& c : cases) {
    TempFolder temp;
    std::u16string name;
    {
      FileSizeLimit limit(1'000);
      ASSERT_TRUE(limit.ok());
      name = CreateRepairedCopy(U16(temp / "b.gif"), Bytes(c.bytes));
    }
    EXPECT_EQ(name, u"") << c.where;
    EXPECT_EQ(EntryCount(temp.path()), 0u) << c.where;
  }
}

}  // namespace
}  // namespace kz
