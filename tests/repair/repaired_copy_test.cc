#include "repair/repaired_copy.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "temp_folder.h"

namespace kz {
namespace {

using platform::Result;
using testing::TempFolder;
using testing::U16;
using testing::U8;

std::vector<std::byte> Bytes(std::size_t count) {
  std::vector<std::byte> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::byte>(i * 7 + 1);
  return bytes;
}

std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::size_t EntryCount(const std::filesystem::path& dir) {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

TEST(CreateRepairedCopyTest, WritesEveryByteUnderTheFirstFreeName) {
  TempFolder temp;
  std::ofstream(temp / "IMG.JPG") << "damaged";
  std::ofstream(temp / "IMG_Repaired.JPG") << "earlier copy";
  const auto bytes = Bytes(100'000);

  const std::u16string name = CreateRepairedCopy(U16(temp / "IMG.JPG"), bytes);

  EXPECT_EQ(U8(name), (temp / "IMG_Repaired_0.JPG").string());
  EXPECT_EQ(Contents(temp / "IMG_Repaired_0.JPG"),
            std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  EXPECT_EQ(Contents(temp / "IMG_Repaired.JPG"), "earlier copy");
  EXPECT_EQ(Contents(temp / "IMG.JPG"), "damaged");
}

// Someone creates the name after it was found free and before the copy is created: their file
// keeps its contents, and the copy takes the next number.
TEST(CreateRepairedCopyTest, NameTakenAfterTheTestIsNotTruncated) {
  TempFolder temp;
  const std::u16string first = U16(temp / "b_Repaired.c");
  const ExistenceTest racing = [&](const std::u16string& name) -> Result<bool> {
    const auto exists = platform::PathExists(name);
    if (name == first && exists.ok() && !exists.value()) std::ofstream(U8(name)) << "theirs";
    return exists;
  };
  const std::u16string name = CreateRepairedCopy(U16(temp / "b.c"), Bytes(10), racing);
  EXPECT_EQ(U8(name), (temp / "b_Repaired_0.c").string());
  EXPECT_EQ(Contents(temp / "b_Repaired.c"), "theirs");
  EXPECT_EQ(std::filesystem::file_size(temp / "b_Repaired_0.c"), 10u);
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

TEST(CreateRepairedCopyTest, NoNameOrNoFolderGivesNoCopy) {
  TempFolder temp;
  const ExistenceTest allTaken = [](const std::u16string&) -> Result<bool> { return true; };
  EXPECT_EQ(CreateRepairedCopy(U16(temp / "b.c"), Bytes(4), allTaken), u"");
  EXPECT_EQ(CreateRepairedCopy(U16(temp / "missing/b.c"), Bytes(4)), u"");
  EXPECT_EQ(CreateRepairedCopy(U16(temp / "b.123456789"), Bytes(4)), u"");
  EXPECT_EQ(CreateRepairedCopy(u"a.b", Bytes(4)), u"");
  EXPECT_EQ(EntryCount(temp.path()), 0u);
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
