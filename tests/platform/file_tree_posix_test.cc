// The folder-walk port on what only POSIX has: links, FIFOs and names that are no UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "platform/file_tree.h"

namespace kz::platform {
namespace {

TEST(FileTreePosixTest, LinksFifosAndUnspellableNames) {
  const auto root =
      std::filesystem::temp_directory_path() /
      ("kz-file-tree-posix-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  // The seed in the name can be the same from run to run, so what a broken-off run left is cleared
  // first; otherwise mkfifo and create_symlink below would fail on names that are already there.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "folder");
  std::ofstream(root / "file.jpg") << "abc";
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  // Link targets are relative and resolve against the folder that holds the link, so these reach
  // root/file.jpg and root/folder whatever the working directory is.
  std::filesystem::create_symlink("file.jpg", root / "to-file");
  std::filesystem::create_symlink("folder", root / "to-folder");
  std::filesystem::create_symlink("nowhere", root / "dangling");
  // A link to itself never reaches a target; following it must end in kBrokenLink, just as for the
  // missing target of "dangling".
  std::filesystem::create_symlink("self", root / "self");
  std::ofstream(root / "bad\xff.jpg") << "x";

  struct Case {
    const char* name;
    FileType noFollow;
    FileType follow;
  };
  for (const Case& c : {Case{"fifo", FileType::kSpecial, FileType::kSpecial},
                        Case{"to-file", FileType::kSymbolicLink, FileType::kRegular},
                        Case{"to-folder", FileType::kSymbolicLink, FileType::kDirectory},
                        Case{"dangling", FileType::kSymbolicLink, FileType::kBrokenLink},
                        Case{"self", FileType::kSymbolicLink, FileType::kBrokenLink}}) {
    const std::u16string path = (root / c.name).u16string();
    const auto plain = QueryFile(path, LinkPolicy::kNoFollow);
    const auto followed = QueryFile(path, LinkPolicy::kFollow);
    // Even a link that leads nowhere is a successful query: its state is told by the type, not by
    // an error status.
    ASSERT_TRUE(plain.ok() && followed.ok()) << c.name;
    EXPECT_EQ(plain->type, c.noFollow) << c.name;
    EXPECT_EQ(followed->type, c.follow) << c.name;
  }
  EXPECT_EQ(QueryFile((root / "to-folder").u16string(), LinkPolicy::kFollow)->identity,
            QueryFile((root / "folder").u16string(), LinkPolicy::kFollow)->identity);

  auto listed = ListDirectory(root.u16string());
  ASSERT_TRUE(listed.ok());
  int inexact = 0;
  for (const DirectoryEntry& entry : *listed) {
    if (entry.exact) continue;
    ++inexact;
    EXPECT_EQ(entry.name, u"bad\uFFFD.jpg");
  }
  // Without the count, a listing that silently dropped the unspellable name would pass, as the
  // loop would compare nothing.
  EXPECT_EQ(inexact, 1);
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace kz::platform
