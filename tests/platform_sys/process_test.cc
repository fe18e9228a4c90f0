// Starting programs and listing processes, with real child processes.
#include "platform/process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "helpers.h"
#include "platform/text.h"

namespace kz::platform {
namespace {

using test::Eventually;
using test::HelperPath;
using test::TempDir;

std::u16string Ansi(const std::string& s) {
  return AnsiToUtf16(s).value();
}

TEST(StartProcessTest, ProgramThatCannotStartGivesMinusOne) {
  TempDir dir("start");
  const auto not_executable = dir.path() / "plain.txt";
  std::ofstream(not_executable) << "not a program";
  std::filesystem::permissions(not_executable, std::filesystem::perms(0644));
  for (const std::string& app : {std::string("/nonexistent/Orvanta.exe"), dir.path().string(),
                                 not_executable.string(), std::string("true"), std::string()})
    EXPECT_EQ(StartProcess(Ansi(app), u" x"), -1) << app;
}

TEST(StartProcessTest, RunningChildGivesStillActiveAndAnExitedOneItsCode) {
  EXPECT_EQ(StartProcess(Ansi(HelperPath()), u"helper sleep 500"), 259);
  // A child that has ended by the time its code is read reports that code; one that has not, 259.
  const std::int32_t code = StartProcess(Ansi(HelperPath()), u"helper exit 7");
  EXPECT_TRUE(code == 7 || code == 259) << code;
  EXPECT_EQ(test::RunHelper({"exit", "7"}).first, 7);
}

TEST(StartProcessTest, ChildGetsTheRuntimeSplitOfTheLine) {
  TempDir dir("args");
  const std::string out = (dir.path() / "argv").string();
  // The output path goes in quoted: a Windows temporary folder may hold a blank.
  const std::u16string line =
      Ansi("\"my prog\" args " + test::Quote(out) +
           R"( plain "with space" quote\"d back\\slash "" )" + "\"a \\\"b\\\" c\" \"tail\\\\\"");
  ASSERT_NE(StartProcess(Ansi(HelperPath()), line), -1);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(out); }));
  std::vector<std::u16string> received;
  std::istringstream parts(test::ReadFile(out));
  for (std::string arg; std::getline(parts, arg, '\0');) received.push_back(Ansi(arg));
  EXPECT_EQ(received, SplitCommandLine(line));
  EXPECT_EQ(received.front(), u"my prog");
  EXPECT_EQ(received.back(), u"tail\\");
}

// A log that several senders append to at once must keep every record whole.
TEST(AppendToFileTest, ProcessesAppendingAtOnceKeepEveryLineWhole) {
  TempDir dir("append");
  const auto log = dir.path() / "log";
  constexpr int kProcesses = 6, kLines = 60;
  std::vector<std::filesystem::path> done;
  for (int p = 0; p < kProcesses; ++p) {
    done.push_back(dir.path() / ("done" + std::to_string(p)));
    ASSERT_NE(
        StartProcess(
            Ansi(HelperPath()),
            test::CommandLine(HelperPath(), {"--done", done.back().string(), "append", log.string(),
                                             "p" + std::to_string(p), std::to_string(kLines)})),
        -1);
  }
  for (const auto& d : done)
    ASSERT_TRUE(
        Eventually([&] { return test::ReadFile(d).starts_with("0\n"); }, std::chrono::seconds(60)))
        << d;
  std::map<std::string, int> lines;
  std::istringstream in(test::ReadFile(log));
  for (std::string line; std::getline(in, line);) {
    const auto blank = line.find(' ');
    ASSERT_EQ(line.size() - line.rfind(' '), 4001u) << line.substr(0, 20);
    ++lines[line.substr(0, line.find(' ', blank + 1))];
  }
  EXPECT_EQ(lines.size(), std::size_t{kProcesses * kLines});
  for (const auto& [key, seen] : lines) EXPECT_EQ(seen, 1) << key;
}

// On Windows a process's name is its executable's file name, so the helper runs from a copy.
TEST(ProcessListTest, FindsAProcessByItsExactExecutableName) {
  TempDir dir("list");
  // The wrong names are ones no other test runs under ("qxui.exe" is one a lifetime test plays).
  const struct {
    std::string name, wrong;
  } cases[] = {{"QXUI.exe", "Qxui.exe"}, {"kz_helper_with_a_long_name.exe", "kz_helper_with_"}};
  for (const auto& c : cases) {
    const auto copy = dir.path() / c.name;
    std::filesystem::copy_file(HelperPath(), copy);
    const auto stop = dir.path() / (c.name + ".stop");
    ASSERT_EQ(StartProcess(copy.u16string(),
                           test::CommandLine(copy.string(), {"wait-for", stop.string()})),
              259);
    EXPECT_TRUE(Eventually([&] { return IsProcessRunning(c.name); })) << c.name;
    const auto names = ListProcessNames();
    ASSERT_TRUE(names.ok());
    EXPECT_NE(std::find(names->begin(), names->end(), c.name), names->end()) << c.name;
    EXPECT_FALSE(IsProcessRunning(c.wrong));
    EXPECT_FALSE(IsProcessRunning(c.name.substr(0, c.name.size() - 4)));
    std::ofstream{stop};
    // Other tests on the machine play the controlling process under its name, so only the
    // name of our own making is asked to leave the list.
    if (c.name != "QXUI.exe") {
      EXPECT_TRUE(Eventually([&] { return !IsProcessRunning(c.name); })) << c.name;
    }
  }
}

}  // namespace
}  // namespace kz::platform
