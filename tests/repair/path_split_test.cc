/*
 * Checks how a path is cut into drive, directory, base name and extension, and how the extension
 * alone is taken from it. Each test runs a table of cases and names the failing path in its
 * message. SplitPath gives either all four parts or no result, so one table compares the parts and
 * the other only whether there is a result.
 */
#include "repair/path_split.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "repair/extension.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::U8;

// The last slash of either kind ends the directory, and only a dot after it can start the
// extension; with several dots the last one counts. So my.dir\file has no extension,
// archive.tar.gz gives .gz, and .hidden is all extension with an empty base name.
TEST(SplitPathTest, SplitsByTheCRuntimeRule) {
  struct Case {
    std::u16string path;
    PathParts parts;
  };
  const auto cases = std::to_array<Case>({
      {u"C:\\a\\b.jpg", {u"C:", u"\\a\\", u"b", u".jpg"}},
      {u"D:\\photos\\IMG_0001.JPG", {u"D:", u"\\photos\\", u"IMG_0001", u".JPG"}},
      {u"C:/a\\b/c.d", {u"C:", u"/a\\b/", u"c", u".d"}},
      {u"/home/u/pic.gif", {u"", u"/home/u/", u"pic", u".gif"}},
      {u"C:\\my.dir\\file", {u"C:", u"\\my.dir\\", u"file", u""}},
      {u"C:\\a\\archive.tar.gz", {u"C:", u"\\a\\", u"archive.tar", u".gz"}},
      {u"C:b.c", {u"C:", u"", u"b", u".c"}},
      {u"pic.gif", {u"", u"", u"pic", u".gif"}},
      {u"\\\\server\\share\\x.y", {u"", u"\\\\server\\share\\", u"x", u".y"}},
      {u"a/b.c/", {u"", u"a/b.c/", u"", u""}},
      {u"dir/.hidden", {u"", u"dir/", u"", u".hidden"}},
      {u"dir/name.", {u"", u"dir/", u"name", u"."}},
      {u"x:y:z.w", {u"x:", u"", u"y:z", u".w"}},  // only the second character makes a drive
      {u"", {u"", u"", u"", u""}},
  });
  for (const auto& c : cases) {
    const auto parts = SplitPath(c.path, PartCapacities{});
    ASSERT_TRUE(parts.has_value()) << U8(c.path);
    EXPECT_EQ(U8(parts->drive), U8(c.parts.drive)) << U8(c.path);
    EXPECT_EQ(U8(parts->directory), U8(c.parts.directory)) << U8(c.path);
    EXPECT_EQ(U8(parts->baseName), U8(c.parts.baseName)) << U8(c.path);
    EXPECT_EQ(U8(parts->extension), U8(c.parts.extension)) << U8(c.path);
  }
}

TEST(SplitPathTest, FailsWholeWhenAPartDoesNotFitOrThePathHoldsAZero) {
  const PartCapacities small{.drive = 3, .directory = 4, .baseName = 3, .extension = 3};
  struct Case {
    std::u16string path;
    bool fits;
  };
  const auto cases = std::to_array<Case>({
      {u"C:\\a\\bb.c", true},  // every part one below its capacity
      {u"C:\\ab\\bb.c", false},
      {u"C:\\a\\bbb.c", false},
      {u"C:\\a\\bb.cc", false},
      {std::u16string(u"C:\\a\\b\0.c", 9), false},
  });
  for (const auto& c : cases) EXPECT_EQ(SplitPath(c.path, small).has_value(), c.fits) << U8(c.path);
}

// An extension that is too long comes back empty, not shortened.
TEST(ExtractExtensionTest, KeepsSpellingAndDropsWhatDoesNotFitTwentyCharacters) {
  struct Case {
    std::u16string path;
    std::u16string extension;
  };
  const auto cases = std::to_array<Case>({
      {u"C:\\a\\b.jpg", u".jpg"},
      {u"C:\\a\\B.JPG", u".JPG"},
      {u"C:\\rev.2\\file", u""},
      {u"/x/rev.2/file", u""},
      {u"/x/a.tar.gz", u".gz"},
      {u"/x/a." + std::u16string(18, u'e'), u"." + std::u16string(18, u'e')},  // 19 with the dot
      {u"/x/a." + std::u16string(19, u'e'), u""},                              // 20 with the dot
      {u"/" + std::u16string(5000, u'd') + u"/b.gif", u".gif"},  // only the extension is bounded
      {u"", u""},
  });
  for (const auto& c : cases)
    EXPECT_EQ(U8(ExtractExtension(c.path)), U8(c.extension)) << U8(c.path);
}

}  // namespace
}  // namespace kz
