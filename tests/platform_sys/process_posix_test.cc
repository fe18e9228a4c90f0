// Starting programs and listing processes: what only the POSIX backend has to do itself.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "child.h"
#include "platform/process.h"
#include "platform/text.h"

namespace kz::platform {
namespace {

using test::Child;
using test::Eventually;
using test::HelperPath;
using test::TempDir;
using namespace std::string_literals;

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

TEST(StartProcessPosixTest, ChildGetsUtf8ArgumentsAndNoInheritedDescriptors) {
  TempDir dir("args");
  const std::string out = (dir.path() / "argv").string();
  const std::u16string line = Wide("p args " + out + " caf\xC3\xA9");
  ASSERT_NE(StartProcess(Wide(HelperPath()), line), -1);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(out); }));
  EXPECT_EQ(test::ReadFile(out), "p\0args\0"s + out + "\0caf\xC3\xA9\0"s);

  // A descriptor without close-on-exec must still not reach the child.
  const int leaky = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaky, 3);
  const std::string fds = (dir.path() / "fds").string();
  ASSERT_NE(StartProcess(Wide(HelperPath()), Wide("h fds " + fds)), -1);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(fds); }));
  EXPECT_EQ(test::ReadFile(fds), "0\n1\n2\n");
  close(leaky);
}

TEST(StartProcessPosixTest, NoZombieRemainsAfterChildrenExit) {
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

TEST(ProcessListPosixTest, FindsARenamedProcessByItsExactName) {
  Child child({"rename-and-wait", "QXUI.exe"});
  ASSERT_EQ(child.ReadLine(), "ready");
  EXPECT_TRUE(IsProcessRunning("QXUI.exe"));
  EXPECT_FALSE(IsProcessRunning("qxui.exe"));
  // Whether "QXUI.exe" is gone afterwards is not asked: other tests on the machine play the
  // controlling process under that name. A name of our own making is asked to leave below.
  child.CloseStdin();
  child.Wait();
}

// A controlling process that has exited but is not yet reaped must not keep the service alive.
TEST(ProcessListPosixTest, AnEndedButUnreapedProcessIsNotListed) {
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
