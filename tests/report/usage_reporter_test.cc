// Usage events: the command line as built, and as the recording sender receives it when the
// events are sent from a program folder made by the test.
#include "report/usage_reporter.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>

#include "../platform_sys/helpers.h"
#include "peer/recorder/recorder_log.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/text.h"

namespace kz {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string Narrow(const std::u16string& s) {
  return platform::Utf16ToUtf8(s).value();
}
std::u16string Wide(const std::string& s) {
  return platform::Utf8ToUtf16(s).value();
}

// The line starts with a blank because no program name stands in front of it, so splitting it
// gives an empty first argument. A non-empty attribute brings the word Attribute and is wrapped in
// braces inside its quotes: x y becomes "{x y}". An empty attribute drops both, while an empty
// window still leaves a quoted pair.
TEST(UsageReporterTest, BuildsTheCommandLinePieceByPiece) {
  struct Case {
    std::u16string window, activity, attribute, line;
  };
  const auto cases = std::to_array<Case>({
      {u"Scan", u"Trigger_Repairimage_Begin", u"",
       uR"( /SendInfo Window "Scan" Activity "Trigger_Repairimage_Begin")"},
      {u"Scan", u"Trigger_Repairimage_End", uR"(\"result\":\"2times_enlarged\")",
       uR"( /SendInfo Window "Scan" Activity "Trigger_Repairimage_End" Attribute "{\"result\":\"2times_enlarged\"}")"},
      {u"a window", u"an activity", u"x y",
       uR"( /SendInfo Window "a window" Activity "an activity" Attribute "{x y}")"},
      // Nothing is escaped: a text's own quote goes in as it is.
      {u"", u"q\"q", u"", uR"( /SendInfo Window "" Activity "q"q")"},
  });
  for (const auto& c : cases)
    EXPECT_EQ(UsageReporter::BuildCommandLine(c.window, c.activity, c.attribute), c.line)
        << Narrow(c.line);
}

TEST(UsageReporterTest, SenderLiesInTheNimbralFolderBesideTheProgram) {
  const std::u16string sender = UsageReporter::SenderPath();
  const std::u16string tail =
      std::u16string(u"nimbral") + platform::PathSeparator() + u"Orvanta.exe";
  // This has to end the test on failure: with a path shorter than the tail, the subtraction below
  // would wrap around to a huge length.
  ASSERT_TRUE(sender.ends_with(tail)) << Narrow(sender);
  // What is left stops right before nimbral, so ProgramFolder() has to carry its closing
  // separator.
  EXPECT_EQ(sender.substr(0, sender.size() - tail.size()), platform::ProgramFolder());
  EXPECT_TRUE(test::IsProgramFolder(platform::ProgramFolder()));
}

// A program folder of its own: the sending helper, and optionally the recorder as the sender.
class ProgramFolder {
 public:
  // The helper must be a copy, since the sender is looked up beside the running program: started
  // from here, it finds this folder's nimbral. The member dir_ is built before the body runs, so
  // the folder is there to copy into. The recorder takes the sender's fixed name, with .exe on
  // every system.
  explicit ProgramFolder(bool with_sender) {
    fs::copy_file(fs::path(KZ_PROGRAM_DIR) / ("kz_report_send_helper" KZ_EXE_SUFFIX), Sender());
    if (with_sender) {
      fs::create_directory(dir_.path() / "nimbral");
      fs::copy_file(fs::path(KZ_PROGRAM_DIR) / ("kzrecorder" KZ_EXE_SUFFIX), Recorder());
    }
  }
  fs::path Sender() const { return dir_.path() / ("kz_report_send_helper" KZ_EXE_SUFFIX); }
  fs::path Recorder() const { return dir_.path() / "nimbral" / "Orvanta.exe"; }
  std::string Log() const { return (dir_.path() / "nimbral" / "Orvanta.log").string(); }
  // Needs a folder made with the sender, because the stream does not create nimbral and its
  // failure would go unnoticed. The temporary stream closes at the end of the statement, so the
  // number is written out before a sender is started.
  void HoldSenderFor(int ms) const {
    std::ofstream(dir_.path() / "nimbral" / "Orvanta.delay_ms") << ms;
  }
  const fs::path& path() const { return dir_.path(); }

  // Runs the sending helper to its end; success when it finished normally, else what it returned.
  ::testing::AssertionResult Send(std::vector<std::string> args) const {
    // Code 0 together with the single line "sent" means that every SendEvent call returned.
    // Arguments that do not form whole triples make the helper return 64 and print nothing.
    const auto [code, output] = test::RunHelper(std::move(args), Sender().string());
    if (code == 0 && output == "sent\n") return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the helper returned " << code << " with output \"" << output << "\"";
  }

 private:
  test::TempDir dir_{"report"};
};

TEST(UsageReporterTest, SenderReceivesTheExactCommandLinesInTheOrderSent) {
  ProgramFolder folder(true);
  // The quotes come already escaped, since BuildCommandLine escapes nothing. Splitting turns \"
  // into a quote but keeps backslashes that precede no quote, which is why the last argument below
  // still has two of them after D: and before IMG.
  const std::u16string attribute = uR"(\"type\":\"jpg\",\"path\":\"D:\\a b\\IMG 1.jpg\")";
  // Two triples in one run, so a single helper sends them one after the other. The empty last
  // attribute has to be passed too, or five arguments would be left and the helper would refuse
  // them.
  ASSERT_TRUE(folder.Send({"Scan", "Trigger_Repairimage_Begin", Narrow(attribute), "Scan",
                           "Trigger_Repairimage_End", ""}));
  // The helper's exit says only that its calls returned, not that the senders have written their
  // records, so the log gets up to 10 seconds to fill.
  auto records = recorder::InStartOrder(recorder::WaitForRecords(folder.Log(), 2, 10s));
  ASSERT_EQ(records.size(), 2u);
  const std::u16string begin =
      UsageReporter::BuildCommandLine(u"Scan", u"Trigger_Repairimage_Begin", attribute);
  // Windows gives process ids in no order, so there the start order cannot be read back.
  if (platform::PathSeparator() == u'\\' && records[1].line == Narrow(begin))
    std::swap(records[0], records[1]);
  const std::u16string end =
      UsageReporter::BuildCommandLine(u"Scan", u"Trigger_Repairimage_End", u"");
  EXPECT_EQ(records[0].line, Narrow(begin));
  EXPECT_EQ(records[1].line, Narrow(end));
  // The arguments themselves are what the sender's runtime makes of the line.
  std::vector<std::string> expected;
  for (const auto& arg : platform::SplitCommandLine(begin)) expected.push_back(Narrow(arg));
  EXPECT_EQ(records[0].argv, expected);
  EXPECT_EQ(records[0].argv.back(), R"({"type":"jpg","path":"D:\\a b\\IMG 1.jpg"})");
}

TEST(UsageReporterTest, EventsSentFromManyThreadsAllArriveWhole) {
  ProgramFolder folder(true);
  ASSERT_TRUE(
      folder.Send({"--threads", "12", "Scan", "Trigger_Repairimage_End", R"(\"n\":\"x\")"}));
  // The twelve events are equal, so their order does not matter, and comparing each line whole
  // would show two records mixed into one.
  const auto records = recorder::WaitForRecords(folder.Log(), 12, 10s);
  ASSERT_EQ(records.size(), 12u);
  for (const auto& r : records)
    EXPECT_EQ(
        r.line,
        R"( /SendInfo Window "Scan" Activity "Trigger_Repairimage_End" Attribute "{\"n\":\"x\"}")");
}

TEST(UsageReporterTest, MissingSenderChangesNothing) {
  ProgramFolder folder(false);
  ASSERT_TRUE(folder.Send({"Scan", "Trigger_Repairimage_Begin", ""}));
  // The one entry is the helper itself: a missing sender must leave no nimbral folder and no log
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
  EXPECT_EQ(UsageReporter::StartProcess(folder.Recorder().u16string(), u" /SendInfo"), -1);
}

TEST(UsageReporterTest, StartProcessGivesStillActiveForASenderThatRuns) {
  ProgramFolder folder(true);
  // 259 is STILL_ACTIVE on Windows and is expected here on every system. The delay must be in
  // place before the start, so that the recorder is still running when its state is read.
  folder.HoldSenderFor(500);
  const std::u16string line =
      UsageReporter::BuildCommandLine(u"Scan", u"Trigger_Repairimage_Begin", u"");
  EXPECT_EQ(UsageReporter::StartProcess(folder.Recorder().u16string(), line), 259);
  const auto records = recorder::WaitForRecords(folder.Log(), 1, 10s);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].line, Narrow(line));
}

TEST(RecorderTest, RejoinedLineAndEscapesSurviveTheLog) {
  // The recorder's own rules, for texts a test may need: blanks, tabs, newlines, backslashes.
  const std::vector<std::string> argv = {"",          "/SendInfo",     "Window",
                                         "a\tb\nc",   "Activity",      R"(back\slash\)",
                                         "Attribute", R"({"q":"\"x"})"};
  EXPECT_EQ(recorder::JoinArguments(argv),
            " /SendInfo Window \"a\tb\nc\" Activity \"back\\slash\\\\\" Attribute "
            "\"{\\\"q\\\":\\\"\\\\\\\"x\\\"}\"");
  std::vector<std::u16string> wide;
  for (const auto& a : argv) wide.push_back(Wide(a));
  EXPECT_EQ(platform::SplitCommandLine(Wide(recorder::JoinArguments(argv))), wide);
  EXPECT_EQ(recorder::Escape("a\\b\n\x01"), "a\\\\b\\n\\x01");
}

}  // namespace
}  // namespace kz
