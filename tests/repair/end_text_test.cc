#include "repair/end_text.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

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

TEST(RepairEndTextTest, TypeTextQuotesAndBackslashesAreEscaped) {
  struct Case {
    std::u16string type;
    const char* escaped;
  };
  const auto cases = std::to_array<Case>({
      {u".JPG", ".JPG"},
      {u"\"", R"(\")"},
      {u"\\", R"(\\)"},
      {u"a\"},\\\"b", R"(a\"},\\\"b)"},
      {u"\\\"", R"(\\\")"},
      {u"caf\u00E9", "caf\xC3\xA9"},
  });
  for (const auto& c : cases)
    EXPECT_EQ(U8(FormatRepairEndText(RepairResult::OriginalSize, 0, 0, c.type)),
              std::string(R"(\"Elapsed\":\"0\",\"Result\":\"original_size\",\"Type\":\")") +
                  c.escaped + R"(\")");
}

// The largest inputs the callers can give (a 19-character extension made of quotes, the longest
// word and elapsed time) fit the 260-character room; a type text beyond it is left out whole.
TEST(RepairEndTextTest, TextStaysWithinItsRoom) {
  const std::u16string worstExtension(19, u'"');
  const std::u16string longest =
      FormatRepairEndText(RepairResult::TwoTimesEnlarged, 1, 0, worstExtension);
  std::string escaped;
  for (int i = 0; i < 19; ++i) escaped += R"(\")";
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
