// Splitting a command line by the Windows C runtime's argv rules, row by row against the rules
// and the examples that the runtime's documentation gives.
#include <gtest/gtest.h>

#include <array>

#include "platform/process.h"
#include "platform/text.h"

namespace kz::platform {
namespace {

std::string Show(const std::vector<std::u16string>& args) {
  std::string out;
  for (const auto& a : args) out += "[" + Utf16ToUtf8(a).value_or("?") + "]";
  return out;
}

TEST(SplitCommandLineTest, FollowsTheRuntimeRules) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> argv;
  };
  const auto cases = std::to_array<Case>({
      // The documented examples, after a program name.
      {uR"(p "a b c" d e)", {u"p", u"a b c", u"d", u"e"}},
      {uR"(p "ab\"c" "\\" d)", {u"p", uR"(ab"c)", uR"(\)", u"d"}},
      {uR"(p a\\\b d"e f"g h)", {u"p", uR"(a\\\b)", u"de fg", u"h"}},
      {uR"(p a\\\"b c d)", {u"p", uR"(a\"b)", u"c", u"d"}},
      {uR"(p a\\\\"b c" d e)", {u"p", uR"(a\\b c)", u"d", u"e"}},
      // Two quotes inside a quoted part: one literal quote, and the part stays open.
      {uR"(p a"b"" c d)", {u"p", uR"(ab" c d)"}},
      {uR"(p "a""b")", {u"p", uR"(a"b)"}},
      // The program name: quotes dropped, backslashes plain, ends at a blank outside quotes.
      {uR"("C:\Program Files\x.exe" a)", {uR"(C:\Program Files\x.exe)", u"a"}},
      {uR"(C:\a\"b c" d)", {uR"(C:\a\b c)", u"d"}},
      {u"", {u""}},
      // A line that begins with a blank has an empty program name: the sender's lines do.
      {uR"( /SendInfo Window "Scan" Activity "Trigger_Repairimage_Begin")",
       {u"", u"/SendInfo", u"Window", u"Scan", u"Activity", u"Trigger_Repairimage_Begin"}},
      {uR"( /SendInfo Window "Scan" Activity "E" Attribute "{\"type\":\"jpg\",\"n\":\"a b\"}")",
       {u"", u"/SendInfo", u"Window", u"Scan", u"Activity", u"E", u"Attribute",
        uR"({"type":"jpg","n":"a b"})"}},
      // Blanks, empty and unterminated arguments, trailing backslashes, the end of the text.
      {u"p\ta \t b  ", {u"p", u"a", u"b"}},
      {uR"(p "" x)", {u"p", u"", u"x"}},
      {uR"(p "open to the end)", {u"p", u"open to the end"}},
      {uR"(p a\ b\\)", {u"p", uR"(a\)", uR"(b\\)"}},
      {uR"(p "a\\" b)", {u"p", uR"(a\)", u"b"}},
      {uR"(p a"b c"d)", {u"p", u"ab cd"}},
      {std::u16string(u"p a\0b c", 7), {u"p", u"a"}},
  });
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto got = SplitCommandLine(cases[i].line);
    EXPECT_EQ(got, cases[i].argv) << "row " << i << ": " << Utf16ToUtf8(cases[i].line).value_or("")
                                  << " gave " << Show(got);
  }
}

TEST(JoinCommandLineTest, SplitsBackIntoTheSameArguments) {
  const std::vector<std::vector<std::u16string>> rows = {
      {u"p"},
      {uR"(C:\Program Files\x.exe)", u"a"},
      {u"", u"x"},
      {u"p", u"", u"a b", u"\t"},
      {u"p", uR"(a\b)", uR"(a\)", uR"(a\\)", uR"(\")", uR"(a\"b)", uR"(""")", uR"(a b\)"},
      {u"p", uR"({"type":"jpg","n":"a b"})"},
  };
  for (const auto& argv : rows) {
    const auto line = JoinCommandLine(argv);
    ASSERT_TRUE(line.has_value()) << Show(argv);
    EXPECT_EQ(SplitCommandLine(*line), argv)
        << Show(argv) << " joined as " << Utf16ToUtf8(*line).value_or("");
  }
}

TEST(JoinCommandLineTest, RefusesWhatNoLineCanCarry) {
  const std::vector<std::vector<std::u16string>> rows = {
      {},
      {uR"(a"b)", u"x"},
      {u"p", std::u16string(u"a\0b", 3)},
  };
  for (const auto& argv : rows) EXPECT_FALSE(JoinCommandLine(argv).has_value()) << Show(argv);
}

}  // namespace
}  // namespace kz::platform
