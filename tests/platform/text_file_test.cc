/*
 * Checks text conversion between UTF-8, the ANSI code page and UTF-16, and then one file's life
 * from creation to removal. Conversions answer malformed input with nullopt instead of a
 * replacement character. The file steps build on each other: later ones read, measure and remove
 * what the first ones wrote, so their order matters.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>

#include "ansi_cases.h"
#include "platform/file.h"
#include "platform/text.h"

namespace kz::platform {
namespace {

TEST(TextTest, Utf8RoundTripsAndRejectsMalformedInput) {
  struct Case {
    std::string utf8;
    std::u16string utf16;
  };
  // The last row lies beyond U+FFFF: four bytes in UTF-8 and the surrogate pair D83D DCF7 in
  // UTF-16.
  const auto good = std::to_array<Case>({
      {"", u""},
      {"C:\\a\\b.jpg", u"C:\\a\\b.jpg"},
      {"caf\xC3\xA9", u"caf\u00E9"},
      {"\xE2\x82\xAC", u"\u20AC"},
      {"\xF0\x9F\x93\xB7", u"\U0001F4F7"},
  });
  for (const auto& c : good) {
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.utf8) << c.utf8;
  }
  // In order: a sequence cut short, an overlong slash, an encoded surrogate, a value above
  // U+10FFFF, a byte that UTF-8 never uses, and a continuation byte without a lead.
  for (const std::string bad :
       {"\xC3", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "a\x80"})
    EXPECT_EQ(Utf8ToUtf16(bad), std::nullopt) << bad;
  // Half a surrogate pair stands for no character, so neither half has a UTF-8 form.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), std::nullopt);
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xDC00')), std::nullopt);
}

// The ANSI code page is the system's: UTF-8 on POSIX, 1252 under Wine with the locale that the
// Windows test run sets. The rows of each system are in ansi_cases_<system>.cc.
TEST(TextTest, AnsiFollowsTheCodePage) {
  for (const auto& c : AnsiCodePageCases()) EXPECT_EQ(AnsiToUtf16(c.ansi), c.utf16) << c.ansi;
}

TEST(FileTest, WritesReadsMeasuresAndRefusesToOverwriteExclusively) {
  const auto dir =
      std::filesystem::temp_directory_path() / ("kz_file_test_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::u16string path = (dir / u"b\u00E9.bin").u16string();

  auto out = File::Open(path, FileMode::kCreateExclusive);
  ASSERT_TRUE(out.ok());
  const std::array<std::byte, 3> bytes{std::byte{1}, std::byte{2}, std::byte{3}};
  EXPECT_TRUE(out->Write(bytes).ok());
  EXPECT_TRUE(out->Close().ok());

  EXPECT_EQ(File::Open(path, FileMode::kCreateExclusive).status().code(), StatusCode::kExists);

  auto in = File::Open(path, FileMode::kReadBinary);
  ASSERT_TRUE(in.ok());
  std::array<std::byte, 8> buffer{};
  // The buffer has room for 8 bytes, but the read reports the 3 that the file holds.
  EXPECT_EQ(in->Read(buffer), 3u);
  EXPECT_EQ(buffer[2], std::byte{3});
  auto size = in->SizeBySeekingToEnd();
  ASSERT_TRUE(size.ok());
  EXPECT_EQ(*size, 3u);
  // Windows removes no file that is still open.
  EXPECT_TRUE(in->Close().ok());

  // A missing name must be a successful "no"; a query that fails is reported here and also counts
  // as absent.
  const auto exists = [](const std::u16string& name) {
    auto result = PathExists(name);
    EXPECT_TRUE(result.ok()) << result.status().context();
    return result.ok() && *result;
  };
  EXPECT_TRUE(exists(path));

  EXPECT_TRUE(RemoveFile(path).ok());
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists((dir / u"missing" / u"x").u16string()));
  EXPECT_EQ(File::Open(path, FileMode::kReadText).status().code(), StatusCode::kNotFound);
  // The length is given because the constructor would otherwise stop at the NUL and ask for "a".
  EXPECT_EQ(File::Open(std::u16string(u"a\0b", 3), FileMode::kReadBinary).status().code(),
            StatusCode::kInvalidArgument);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kz::platform
