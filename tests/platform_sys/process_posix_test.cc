// Starting programs and listing processes: what only the POSIX backend has to do itself.
#include <fcntl.h>
#include <gtest/gtest.h>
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
  Child child({"rename-and-wait", "KZRenamed.exe"});
  ASSERT_EQ(child.ReadLine(), "ready");
  EXPECT_TRUE(IsProcessRunning("KZRenamed.exe"));
  EXPECT_FALSE(IsProcessRunning("kzrenamed.exe"));
  child.CloseStdin();
  child.Wait();
  EXPECT_FALSE(IsProcessRunning("KZRenamed.exe"));
}

}  // namespace
}  // namespace kz::platform
