// The folder-walk port on both systems: what a path is (asked without reading it), the names in
// a folder, and making a folder.
#include "platform/file_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>

namespace kz::platform {
namespace {

// Each test gets a fresh tree of three entries: a five-byte file, an empty folder and a file with
// a non-ASCII name. The test's own name is part of the root, so tests of one run do not meet in
// the same folder.
class FileTreeTest : public ::testing::Test {
 protected:
  FileTreeTest() {
    root_ = std::filesystem::temp_directory_path() /
            ("kz-file-tree-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_ / "folder");
    // Binary mode and a fixed text make the file exactly 5 bytes, the size that the query test
    // expects.
    std::ofstream(root_ / "file.jpg", std::ios::binary) << "12345";
    // The u8 literal makes the path from UTF-8 on both systems; a narrow string would be read in
    // the system's own code page on Windows.
    std::ofstream(root_ / std::filesystem::path(u8"\u5199\u771f.gif"), std::ios::binary) << "x";
  }
  ~FileTreeTest() override { std::filesystem::remove_all(root_); }
  std::u16string Path(const std::filesystem::path& below) const {
    return (root_ / below).u16string();
  }

  std::filesystem::path root_;
};

TEST_F(FileTreeTest, QueryTellsWhatIsThereWithoutReadingIt) {
  struct Case {
    std::filesystem::path below;
    StatusCode code;
    FileType type;
    // Compared, like the type, only when the query succeeds; in the kNotFound rows both are mere
    // fillers.
    std::uint64_t size;
  };
  const auto cases = std::to_array<Case>({
      {"file.jpg", StatusCode::kOk, FileType::kRegular, 5},
      {"folder", StatusCode::kOk, FileType::kDirectory, 0},
      {"missing.jpg", StatusCode::kNotFound, FileType::kRegular, 0},
      {std::filesystem::path("missing") / "below.jpg", StatusCode::kNotFound, FileType::kRegular,
       0},
  });
  for (const Case& c : cases) {
    // The tree holds no links, so both policies must give the same answer for each row.
    for (const LinkPolicy links : {LinkPolicy::kFollow, LinkPolicy::kNoFollow}) {
      const auto facts = QueryFile(Path(c.below), links);
      ASSERT_EQ(facts.ok() ? StatusCode::kOk : facts.status().code(), c.code) << c.below;
      if (!facts.ok()) continue;
      EXPECT_EQ(facts->type, c.type) << c.below;
      EXPECT_EQ(facts->size, c.size) << c.below;
    }
  }
  // One folder by two names is one identity; two folders are two.
  const auto folder = QueryFile(Path("folder"), LinkPolicy::kFollow);
  // Joining paths does not fold the "..", so the query gets the longer spelling and the system has
  // to resolve it.
  const auto again =
      QueryFile(Path(std::filesystem::path("folder") / ".." / "folder"), LinkPolicy::kFollow);
  const auto rootFacts = QueryFile(root_.u16string(), LinkPolicy::kFollow);
  ASSERT_TRUE(folder.ok() && again.ok() && rootFacts.ok());
  EXPECT_EQ(folder->identity, again->identity);
  EXPECT_NE(folder->identity, rootFacts->identity);
  // An empty path is a wrong argument, kept apart from a name that is merely missing.
  EXPECT_EQ(QueryFile(u"", LinkPolicy::kFollow).status().code(), StatusCode::kInvalidArgument);
}

TEST_F(FileTreeTest, ListingGivesEveryNameButTheDotEntries) {
  auto listed = ListDirectory(root_.u16string());
  ASSERT_TRUE(listed.ok()) << listed.status().context();
  std::vector<std::u16string> names;
  for (const DirectoryEntry& entry : *listed) {
    EXPECT_TRUE(entry.exact);
    names.push_back(entry.name);
  }
  // The order of a listing is not fixed, so it is sorted by code unit: "file.jpg" comes before
  // "folder" as i is below o, and U+5199 follows the ASCII names.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::u16string>{u"file.jpg", u"folder", u"\u5199\u771f.gif"}));
  // An empty folder is a success with no entries, while a missing one is an error.
  EXPECT_TRUE(ListDirectory(Path("folder"))->empty());
  EXPECT_EQ(ListDirectory(Path("missing")).status().code(), StatusCode::kNotFound);
}

TEST_F(FileTreeTest, MakeDirectoryReportsWhatIsInTheWay) {
  EXPECT_TRUE(MakeDirectory(Path("new")).ok());
  EXPECT_TRUE(std::filesystem::is_directory(root_ / "new"));
  EXPECT_EQ(MakeDirectory(Path("new")).code(), StatusCode::kExists);
  EXPECT_EQ(MakeDirectory(Path("file.jpg")).code(), StatusCode::kExists);
  // Only the last part of a path is made: with the parent missing the call fails instead of
  // creating both.
  EXPECT_EQ(MakeDirectory(Path(std::filesystem::path("missing") / "new")).code(),
            StatusCode::kNotFound);
}

}  // namespace
}  // namespace kz::platform
