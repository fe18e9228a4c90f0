#include "repair/end_text.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"
#include "temp_folder.h"

namespace kz {
namespace {

using testing::U8;

TEST(RepairEndTextTest, EachResultWordInItsTemplate) {
  struct Case {
    RepairResult result;
    const char* text;
  };
  const auto cases = std::to_array<Case>({
      {RepairResult::Failed, R"(\"Elapsed\":\"3\",\"Result\":\"failed\",\"Type\":\".jpg\")"},
      {RepairResult::TwoTimesEnlarged,
       R"(\"Elapsed\":\"3\",\"Result\":\"2times_enlarged\",\"Type\":\".jpg\")"},
      {RepairResult::TwoTimesFailed,
       R"(\"Elapsed\":\"3\",\"Result\":\"2times_failed\",\"Type\":\".jpg\")"},
      {RepairResult::OriginalSize,
       R"(\"Elapsed\":\"3\",\"Result\":\"original_size\",\"Type\":\".jpg\")"},
  });
  for (const auto& c : cases)
    EXPECT_EQ(U8(FormatRepairEndText(c.result, 1000, 4500, u".jpg")), c.text);
}

TEST(RepairEndTextTest, ElapsedIsWholeSecondsOfTheUnsignedTickDifference) {
  struct Case {
    std::uint32_t start;
    std::uint32_t now;
    std::uint32_t seconds;
  };
  const auto cases = std::to_array<Case>({
      {0, 999, 0},
      {0, 1999, 1},
      {5000, 5000, 0},
      {123456, 123456 + 61'000, 61},
      {0xFFFFFF00u, 0x2E8u, 1},  // the counter wrapped: 256 + 744 ms
      {0xFFFFFFFFu, 998u, 0},    // wrapped, 999 ms
      {1, 0, 4294967},           // the longest span a 32-bit counter can show
  });
  for (const auto& c : cases) {
    EXPECT_EQ(ElapsedSeconds(c.start, c.now), c.seconds) << c.start << " -> " << c.now;
    EXPECT_EQ(U8(FormatRepairEndText(RepairResult::Failed, c.start, c.now, u"")),
              R"(\"Elapsed\":\")" + std::to_string(c.seconds) +
                  R"(\",\"Result\":\"failed\",\"Type\":\"\")");
  }
}

// A strict reader of a JSON object whose members are all strings, enough to see what the
// sender receives: nullopt for anything that is not one well-formed object.
using Members = std::vector<std::pair<std::u16string, std::u16string>>;

std::optional<std::u16string> ReadJsonString(std::u16string_view text, std::size_t& i) {
  if (i >= text.size() || text[i] != u'"') return std::nullopt;
  std::u16string out;
  for (++i; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'"') {
      ++i;
      return out;
    }
    if (c < 0x20) return std::nullopt;
    if (c != u'\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    switch (text[i]) {
      case u'"':
      case u'\\':
      case u'/':
        out += text[i];
        break;
      case u'b':
        out += u'\b';
        break;
      case u'f':
        out += u'\f';
        break;
      case u'n':
        out += u'\n';
        break;
      case u'r':
        out += u'\r';
        break;
      case u't':
        out += u'\t';
        break;
      case u'u': {
        if (i + 4 >= text.size()) return std::nullopt;
        char16_t unit = 0;
        for (int k = 1; k <= 4; ++k) {
          const char16_t h = text[i + k];
          const int digit = h >= u'0' && h <= u'9'   ? h - u'0'
                            : h >= u'a' && h <= u'f' ? h - u'a' + 10
                            : h >= u'A' && h <= u'F' ? h - u'A' + 10
                                                     : -1;
          if (digit < 0) return std::nullopt;
          unit = static_cast<char16_t>(unit * 16 + digit);
        }
        out += unit;
        i += 4;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<Members> ReadJsonObject(std::u16string_view text) {
  if (text.size() < 2 || text.front() != u'{') return std::nullopt;
  Members members;
  std::size_t i = 1;
  if (text[i] == u'}') return i + 1 == text.size() ? std::optional(members) : std::nullopt;
  for (;;) {
    auto name = ReadJsonString(text, i);
    if (!name || i >= text.size() || text[i++] != u':') return std::nullopt;
    auto value = ReadJsonString(text, i);
    if (!value || i >= text.size()) return std::nullopt;
    members.emplace_back(std::move(*name), std::move(*value));
    if (text[i] == u'}') return i + 1 == text.size() ? std::optional(members) : std::nullopt;
    if (text[i++] != u',') return std::nullopt;
  }
}

// What the sender's runtime hands it as the attribute argument: the end text in braces, quoted
// as the reporter quotes it.
std::optional<std::u16string> AttributeAsReceived(const std::u16string& endText) {
  const auto args = platform::SplitCommandLine(
      u"Orvanta.exe /SendInfo Window \"Scan\" Attribute \"{" + endText + u"}\"");
  if (args.size() != 6) return std::nullopt;
  return args[5];
}

TEST(RepairEndTextTest, TypeTextIsEscapedForJsonThenForTheCommandLine) {
  struct Case {
    std::u16string type;
    const char* escaped;  // as the text carries it
  };
  const auto cases = std::to_array<Case>({
      {u".JPG", ".JPG"},
      {u"caf\u00E9", "caf\xC3\xA9"},
      {u"\"", R"(\\\")"},
      {u"\\", R"(\\\\)"},  // doubled again before the closing quote
      {u"\",\"X\":\"", R"(\\\",\\\"X\\\":\\\")"},
      {u"ab\\", R"(ab\\\\)"},
      {u"\\\"", R"(\\\\\\\")"},
      {u"a\tb\n\x01", R"(a\u0009b\u000a\u0001)"},
      {u"\xD800x", R"(\ud800x)"},
  });
  for (const auto& c : cases)
    EXPECT_EQ(U8(FormatRepairEndText(RepairResult::OriginalSize, 0, 0, c.type)),
              std::string(R"(\"Elapsed\":\"0\",\"Result\":\"original_size\",\"Type\":\")") +
                  c.escaped + R"(\")");
}

// Whatever the type text holds, the sender receives one argument that is one JSON object of
// exactly the three members, with the type text in Type unchanged.
TEST(RepairEndTextTest, SenderAlwaysReceivesOneWellFormedObject) {
  std::vector<std::u16string> types = {u"",       u"\",\"X\":\"", u"ab\\",
                                       u"\\\\\"", u"}\" \"{",     u"\" Attribute \"x",
                                       u"\\\\",   u"\r\n\x7F",    u"\xDC00\xD83D\xDE00\xD83D"};
  // Every short text over the characters that mean something to JSON or the command line.
  const std::u16string alphabet = u"\"\\{}:, x\t\x01";
  for (std::size_t length = 1; length <= 4; ++length) {
    std::vector<std::size_t> digits(length, 0);
    for (;;) {
      std::u16string type;
      for (const std::size_t d : digits) type += alphabet[d];
      types.push_back(type);
      std::size_t k = 0;
      while (k < length && ++digits[k] == alphabet.size()) digits[k++] = 0;
      if (k == length) break;
    }
  }
  for (const auto& type : types) {
    const auto attribute =
        AttributeAsReceived(FormatRepairEndText(RepairResult::Failed, 0, 2000, type));
    ASSERT_TRUE(attribute.has_value()) << U8(type);
    const auto members = ReadJsonObject(*attribute);
    ASSERT_TRUE(members.has_value()) << U8(*attribute);
    const Members expected = {{u"Elapsed", u"2"}, {u"Result", u"failed"}, {u"Type", type}};
    EXPECT_EQ(*members, expected) << U8(*attribute);
  }
}

// The largest inputs the callers can give (a 19-character extension made of quotes, the longest
// word and elapsed time) fit the 260-character room; a type text beyond it is left out whole.
TEST(RepairEndTextTest, TextStaysWithinItsRoom) {
  const std::u16string worstExtension(19, u'"');
  const std::u16string longest =
      FormatRepairEndText(RepairResult::TwoTimesEnlarged, 1, 0, worstExtension);
  std::string escaped;
  for (int i = 0; i < 19; ++i) escaped += R"(\\\")";
  EXPECT_EQ(U8(longest), R"(\"Elapsed\":\"4294967\",\"Result\":\"2times_enlarged\",\"Type\":\")" +
                             escaped + R"(\")");
  EXPECT_LT(longest.size(), kEndTextCapacity);

  const std::u16string tooLong(200, u'"');
  const std::u16string text = FormatRepairEndText(RepairResult::Failed, 0, 0, tooLong);
  EXPECT_LT(text.size(), kEndTextCapacity);
  EXPECT_EQ(U8(text), R"(\"Elapsed\":\"0\",\"Result\":\"failed\",\"Type\":\"\")");

  // At the edge: the longest type text kept fills the room to its terminator.
  const std::size_t room = kEndTextCapacity - 1 - text.size();
  EXPECT_EQ(FormatRepairEndText(RepairResult::Failed, 0, 0, std::u16string(room, u'x')).size(),
            kEndTextCapacity - 1);
  EXPECT_EQ(FormatRepairEndText(RepairResult::Failed, 0, 0, std::u16string(room + 1, u'x')), text);
}

}  // namespace
}  // namespace kz
