// The settings-file integer: the value-to-integer rule, and finding section and key in files
// written by the test.
#include "platform/profile.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <fstream>

#include "helpers.h"

namespace kz::platform {
namespace {

// The number is read from the front of the text: blanks are skipped, one sign is taken, and
// reading stops at the first character that does not fit, so "55zz" gives 55 and "- 5" gives 0.
// The prefix letter must be lower case: "0x1F" is 31 but "0X1F" is 0.
TEST(ProfileTest, ValueTextBecomesAnIntegerAsTheSystemConvertsIt) {
  struct Case {
    const char* text;
    std::int32_t value;
  };
  // Values too large wrap modulo 2^32 rather than saturate: 4294967295 becomes -1, 4294967296
  // becomes 0 and 2147483648 becomes INT_MIN.
  const auto cases = std::to_array<Case>({
      {"10", 10},
      {"  42", 42},
      {"+7", 7},
      {"-5", -5},
      {"55zz", 55},
      {"zz", 0},
      {"1 2", 1},
      {"- 5", 0},
      {"--5", 0},
      {"0x1F", 31},
      {"0x1f", 31},
      {"0X1F", 0},
      {"0o17", 15},
      {"0o8", 0},
      {"0b101", 5},
      {"0b2", 0},
      {"-0x10", -16},
      {"007", 7},
      {"4294967295", -1},
      {"4294967296", 0},
      {"2147483648", INT_MIN},
      {"-2147483648", INT_MIN},
      {"0x", 0},
      {"12.5", 12},
  });
  for (const auto& c : cases) EXPECT_EQ(ProfileTextToInt(c.text), c.value) << c.text;
}

TEST(ProfileTest, FindsSectionAndKeyOrGivesTheDefault) {
  test::TempDir dir("profile");
  struct Case {
    const char* file;  // nullptr: no file
    std::int32_t value;
  };
  // A result of 10 means the default was used. An empty or merely quoted-empty value counts as
  // missing, while "abc" is present and converts to 0. The first matching section and key win, so
  // a key in a repeated [register] is not found.
  const auto cases = std::to_array<Case>({
      {nullptr, 10},
      {"", 10},
      {"[register]\nDamageProportion=20\n", 20},
      {"[REGISTER]\r\n  damageproportion  =  21  \r\n", 21},
      {"\xEF\xBB\xBF[register]\nDamageProportion=22", 22},
      {"[register]\nDamageProportion=\"23\"\n", 23},
      {"[register]\nDamageProportion='-4'\n", -4},
      {"[register]\nDamageProportion=\n", 10},
      {"[register]\nDamageProportion=\"\"\n", 10},
      {"[register]\nDamageProportion=abc\n", 0},
      {"[register]\nDamageProportion=0\n", 0},
      {"[other]\nDamageProportion=5\n", 10},
      {"DamageProportion=5\n[register]\n", 10},
      {"[register]\nOther=5\n", 10},
      {"[register]\n;DamageProportion=5\nDamageProportion=6\n", 6},
      {"[register]\nDamageProportion=7\nDamageProportion=8\n", 7},
      {"[register]\nX=1\n[other]\nY=2\n[register]\nDamageProportion=9\n", 10},
      {"[ register ]\nDamageProportion = 30 ; note\n", 30},
      {"[register]\nDamageProportion=1000\n", 1000},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string path = (dir.path() / ("Config" + std::to_string(i) + ".dat")).string();
    // Binary mode keeps the rows' "\r\n" and byte order mark exact. The temporary stream closes at
    // the end of this statement, before the read below.
    if (cases[i].file != nullptr) std::ofstream(path, std::ios::binary) << cases[i].file;
    EXPECT_EQ(ReadProfileInt("register", "DamageProportion", 10, path), cases[i].value)
        << "row " << i;
  }
}

}  // namespace
}  // namespace kz::platform
