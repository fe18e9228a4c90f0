// Starting programs and listing processes, with real child processes.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child.h"
#include "platform/text.h"

namespace kz::platform {
namespace {

using test::Child;
using test::Eventually;
using test::HelperPath;
using test::TempDir;

std::u16string Wide(const std::string& s) {
  return Utf8ToUtf16(s).value();
}

struct ChildCounts {
  int total = 0;
  int zombies = 0;
};

// Our children as /proc shows them: "pid (comm) state ppid ...".
ChildCounts CountChildren() {
  ChildCounts counts;
  const pid_t self = getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    if (!std::getline(stat, text)) continue;
    const auto paren = text.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(text.substr(paren + 1));
    char state = 0;
    pid_t ppid = 0;
    rest >> state >> ppid;
    if (ppid != self) continue;
    ++counts.total;
    if (state == 'Z') ++counts.zombies;
  }
  return counts;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(StartProcessTest, ProgramThatCannotStartGivesMinusOne) {
  TempDir dir("start");
  const auto not_executable = dir.path() / "plain.txt";
  std::ofstream(not_executable) << "not a program";
  chmod(not_executable.c_str(), 0644);
  for (const std::string& app : {std::string("/nonexistent/Orvanta.exe"), dir.path().string(),
                                 not_executable.string(), std::string("true"), std::string()})
    EXPECT_EQ(StartProcess(Wide(app), u" x"), -1) << app;
}

TEST(StartProcessTest, RunningChildGivesStillActiveAndAnExitedOneItsCode) {
  EXPECT_EQ(StartProcess(Wide(HelperPath()), u"helper sleep 500"), 259);
  // A child that has ended by the time its code is read reports that code; one that has not, 259.
  const std::int32_t code = StartProcess(Wide(HelperPath()), u"helper exit 7");
  EXPECT_TRUE(code == 7 || code == 259) << code;
}

TEST(StartProcessTest, ChildGetsTheRuntimeSplitOfTheLineAndNoInheritedDescriptors) {
  TempDir dir("args");
  const std::string out = (dir.path() / "argv").string();
  const std::u16string line =
      Wide("\"my prog\" args " + out + R"( plain "with space" quote\"d back\\slash "" caf)" +
           "\xC3\xA9 \"a \\\"b\\\" c\"");
  ASSERT_NE(StartProcess(Wide(HelperPath()), line), -1);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(out); }));
  std::vector<std::u16string> received;
  std::istringstream parts(ReadFile(out));
  for (std::string arg; std::getline(parts, arg, '\0');) received.push_back(Wide(arg));
  EXPECT_EQ(received, SplitCommandLine(line));
  EXPECT_EQ(received.front(), u"my prog");

  // A descriptor without close-on-exec must still not reach the child.
  const int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  const std::string fds = (dir.path() / "fds").string();
  ASSERT_NE(StartProcess(Wide(HelperPath()), Wide("h fds " + fds)), -1);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(fds); }));
  EXPECT_EQ(ReadFile(fds), "0\n1\n2\n");
  close(leaky);
}

TEST(StartProcessTest, NoZombieRemainsAfterChildrenExit) {
  const int before = CountChildren().total;
  for (int i = 0; i < 16; ++i) ASSERT_NE(StartProcess(Wide(HelperPath()), u"h exit 0"), -1);
  ASSERT_NE(StartProcess(Wide(HelperPath()), u"h sleep 300"), -1);
  // Without reaping, the exited children would stay zombies for as long as we live.
  EXPECT_TRUE(Eventually([&] {
    const auto now = CountChildren();
    return now.zombies == 0 && now.total <= before;
  })) << "children: "
      << CountChildren().total << ", zombies: " << CountChildren().zombies;
}

TEST(ProcessListTest, FindsARenamedProcessByItsExactName) {
  Child child({"rename-and-wait", "QXUI.exe"});
  ASSERT_EQ(child.ReadLine(), "ready");
  const auto names = ListProcessNames();
  ASSERT_TRUE(names.ok());
  EXPECT_NE(std::find(names->begin(), names->end(), "QXUI.exe"), names->end());
  EXPECT_TRUE(IsProcessRunning("QXUI.exe"));
  EXPECT_FALSE(IsProcessRunning("qxui.exe"));
  EXPECT_FALSE(IsProcessRunning("QXUI"));
  // Whether "QXUI.exe" is gone afterwards is not asked here: other tests on the machine play the
  // controlling process under that name. The next test checks that a process leaves the list.
  child.CloseStdin();
  child.Wait();
}

TEST(ProcessListTest, NamesLongerThanTheKernelKeepsAreListedWhole) {
  TempDir dir("long");
  const std::string name = "kz_helper_with_a_long_name.exe";
  const auto copy = dir.path() / name;
  std::filesystem::copy_file(HelperPath(), copy);
  Child child({"wait"}, copy.string());
  ASSERT_EQ(child.ReadLine(), "ready");
  EXPECT_TRUE(IsProcessRunning(name));
  EXPECT_FALSE(IsProcessRunning(name.substr(0, 15)));
  child.CloseStdin();
  child.Wait();
  EXPECT_FALSE(IsProcessRunning(name));
}

}  // namespace
}  // namespace kz::platform

namespace kz::platform {
namespace {

// A controlling process that has exited but is not yet reaped must not keep the service alive.
TEST(ProcessListTest, AnEndedButUnreapedProcessIsNotListed) {
  const std::string name = "kz_zmb_" + std::to_string(getpid() % 100000);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    prctl(PR_SET_NAME, name.c_str());
    _exit(0);
  }
  // Wait until the kernel has made it a zombie, without reaping it.
  siginfo_t info{};
  ASSERT_EQ(waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(IsProcessRunning(name));
  ASSERT_EQ(waitpid(pid, nullptr, 0), pid);
}

}  // namespace
}  // namespace kz::platform
