#include "repair/repaired_file_name.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/system.h"
#include "temp_folder.h"

namespace kz {
namespace {

using platform::Result;
using platform::Status;
using platform::StatusCode;
using testing::Native;
using testing::TempFolder;
using testing::U16;
using testing::U8;

// Names that count as taken, standing in for a folder; records every name asked about.
struct FakeFolder {
  std::set<std::u16string> taken;
  std::vector<std::u16string> asked;
  ExistenceTest Test() {
    return [this](const std::u16string& name) -> Result<bool> {
      asked.push_back(name);
      return taken.contains(name);
    };
  }
};

struct NamingCase {
  std::u16string path;
  std::vector<std::u16string> taken;
  std::u16string result;
};

// The naming table, spelled with drive letters and backslashes.
const auto kNamingCases = std::to_array<NamingCase>({
    {u"C:\\a\\b.c", {}, u"C:\\a\\b_Repaired.c"},
    {u"C:\\a\\b.c", {u"C:\\a\\b_Repaired.c"}, u"C:\\a\\b_Repaired_0.c"},
    {u"C:\\a\\b.c", {u"C:\\a\\b_Repaired.c", u"C:\\a\\b_Repaired_0.c"}, u"C:\\a\\b_Repaired_1.c"},
    {u"C:\\a\\b.c", {u"C:\\a\\b_Repaired.c", u"C:\\a\\b_Repaired_1.c"}, u"C:\\a\\b_Repaired_0.c"},
    {u"C:\\a\\b.c", {u"C:\\a\\b_Repaired_0.c"}, u"C:\\a\\b_Repaired.c"},
    {u"C:\\my.dir\\file", {}, u"C:\\my.dir\\file_Repaired"},
    {u"C:\\a\\archive.tar.gz", {}, u"C:\\a\\archive.tar_Repaired.gz"},
    {u"D:\\photos\\IMG_0001.JPG", {}, u"D:\\photos\\IMG_0001_Repaired.JPG"},
    {u"D:\\photos\\scan", {}, u"D:\\photos\\scan_Repaired"},
    {u"pic.gif", {}, u"pic_Repaired.gif"},
    {u"a.b", {u"a_Repaired.b"}, u""},
});

TEST(MakeRepairedFileNameTest, NamingTableWithWindowsPaths) {
  for (const auto& c : kNamingCases) {
    FakeFolder folder;
    folder.taken.insert(c.taken.begin(), c.taken.end());
    EXPECT_EQ(U8(MakeRepairedFileName(c.path, folder.Test())), U8(c.result)) << U8(c.path);
    if (c.result.empty()) {
      EXPECT_TRUE(folder.asked.empty()) << U8(c.path);
    }
  }
}

// The same table on real files: "C:\x\y" becomes <temp>\x\y with the system's separator, and
// each taken name is a file.
TEST(MakeRepairedFileNameTest, NamingTableWithRealFiles) {
  for (const auto& c : kNamingCases) {
    if (c.path.size() < 4 || c.path[1] != u':') continue;  // relative rows: see the Windows table
    TempFolder temp;
    const auto rebase = [&](std::u16string windows) {
      std::replace(windows.begin(), windows.end(), u'\\', platform::PathSeparator());
      return U16(temp.path()) + windows.substr(2);
    };
    const std::u16string path = rebase(c.path);
    std::filesystem::create_directories(Native(path).parent_path());
    for (const auto& name : c.taken) std::ofstream(Native(rebase(name))) << "taken";
    EXPECT_EQ(U8(MakeRepairedFileName(path)), U8(rebase(c.result))) << U8(c.path);
    for (const auto& name : c.taken)  // only tested, never created or changed
      EXPECT_EQ(std::filesystem::file_size(Native(rebase(name))), 5u) << U8(name);
  }
}

TEST(MakeRepairedFileNameTest, FormsNoNameFromPartsThatDoNotFit) {
  const std::u16string dir1023 = u"/" + std::u16string(1021, u'd') + u"/";  // 1023 with separators
  struct Case {
    std::u16string path;
    bool named;
  };
  const auto cases = std::to_array<Case>({
      {u"C:\\a\\b.12345678", true},  // extension of 9 with its dot
      {u"C:\\a\\b.123456789", false},
      {u"C:\\a\\" + std::u16string(1023, u'b') + u".c", true},
      {u"C:\\a\\" + std::u16string(1024, u'b') + u".c", false},
      {u"C:" + dir1023 + u"b.c", true},
      {u"C:" + dir1023 + u"x/b.c", false},
      {std::u16string(u"C:\\a\\b\0.jpg", 11), false},
  });
  for (const auto& c : cases) {
    FakeFolder folder;
    const std::u16string name = MakeRepairedFileName(c.path, folder.Test());
    EXPECT_EQ(!name.empty(), c.named) << c.path.size() << " characters";
    if (!c.named) {
      EXPECT_TRUE(folder.asked.empty());
    }
  }
}

TEST(MakeRepairedFileNameTest, EveryNameTakenGivesNoName) {
  std::size_t asked = 0;
  std::u16string last;
  const ExistenceTest allTaken = [&](const std::u16string& name) -> Result<bool> {
    ++asked;
    last = name;
    return true;
  };
  EXPECT_EQ(MakeRepairedFileName(u"C:\\a\\b.c", allTaken), u"");
  EXPECT_EQ(asked, 100001u);
  EXPECT_EQ(U8(last), "C:\\a\\b_Repaired_99999.c");
}

// The top of the counter on real files; the names below _99990 are faked as taken so that the
// folder needs only a dozen files.
TEST(MakeRepairedFileNameTest, LastNumberedNameOnRealFiles) {
  TempFolder temp;
  const std::u16string path = U16(temp / "b.c");
  const ExistenceTest lowerTaken = [](const std::u16string& name) -> Result<bool> {
    const std::string n = U8(name);
    const auto at = n.rfind("_Repaired_");
    if (at == std::string::npos || std::stoi(n.substr(at + 10)) < 99990) return true;
    return platform::PathExists(name);
  };
  std::ofstream(temp / "b_Repaired.c");
  for (int i = 99990; i <= 99999; ++i)
    std::ofstream(temp / ("b_Repaired_" + std::to_string(i) + ".c"));
  EXPECT_EQ(MakeRepairedFileName(path, lowerTaken), u"");

  std::filesystem::remove(temp / "b_Repaired_99999.c");
  EXPECT_EQ(U8(MakeRepairedFileName(path, lowerTaken)), (temp / "b_Repaired_99999.c").string());
}

// A folder exists and is no file; the kinds of name that only some systems have are in the
// files of those systems.
TEST(MakeRepairedFileNameTest, ADirectoryIsTaken) {
  TempFolder temp;
  std::filesystem::create_directory(temp / "b_Repaired.c");
  EXPECT_EQ(U8(MakeRepairedFileName(U16(temp / "b.c"))), (temp / "b_Repaired_0.c").string());
}

TEST(MakeRepairedFileNameTest, NameWhoseExistenceCannotBeToldEndsTheSearch) {
  std::size_t asked = 0;
  const ExistenceTest failing = [&](const std::u16string&) -> Result<bool> {
    ++asked;
    return Status(StatusCode::kAccessDenied, "lstat");
  };
  EXPECT_EQ(MakeRepairedFileName(u"C:\\a\\b.c", failing), u"");
  EXPECT_EQ(asked, 1u);
}

}  // namespace
}  // namespace kz
