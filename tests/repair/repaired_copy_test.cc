/*
 * Checks that a repaired copy is written whole under a free name beside the damaged file, and that
 * files already there keep their contents. Most cases use real files in a fresh temporary folder;
 * two pass their own existence test to CreateRepairedCopy to stage what a real folder shows only
 * by chance. An empty name is the sign that no copy was made.
 */
#include "repair/repaired_copy.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "temp_folder.h"

namespace kz {
namespace {

using platform::Result;
using testing::Native;
using testing::TempFolder;
using testing::U16;
using testing::U8;

std::vector<std::byte> Bytes(std::size_t count) {
  std::vector<std::byte> bytes(count);
  // The values run through all 256 bytes before repeating, so a lost or doubled byte shows in the
  // comparison.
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
  // With the plain name taken, the copy has to move on to the number 0.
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
    // The file is created only after the answer was read, so the caller is told the name is free
    // when it no longer is.
    if (name == first && exists.ok() && !exists.value()) std::ofstream(Native(name)) << "theirs";
    return exists;
  };
  const std::u16string name = CreateRepairedCopy(U16(temp / "b.c"), Bytes(10), racing);
  EXPECT_EQ(U8(name), (temp / "b_Repaired_0.c").string());
  EXPECT_EQ(Contents(temp / "b_Repaired.c"), "theirs");
  EXPECT_EQ(std::filesystem::file_size(temp / "b_Repaired_0.c"), 10u);
}

TEST(CreateRepairedCopyTest, NoNameOrNoFolderGivesNoCopy) {
  TempFolder temp;
  // Every candidate is reported as taken, so the search for a name has to give up rather than go
  // on forever.
  const ExistenceTest allTaken = [](const std::u16string&) -> Result<bool> { return true; };
  EXPECT_EQ(CreateRepairedCopy(U16(temp / "b.c"), Bytes(4), allTaken), u"");
  EXPECT_EQ(CreateRepairedCopy(U16(temp / "missing/b.c"), Bytes(4)), u"");
  EXPECT_EQ(CreateRepairedCopy(U16(temp / "b.123456789"), Bytes(4)), u"");
  EXPECT_EQ(CreateRepairedCopy(u"a.b", Bytes(4)), u"");
  // No failed attempt may leave an empty or partial file in the folder.
  EXPECT_EQ(EntryCount(temp.path()), 0u);
}

}  // namespace
}  // namespace kz
