// Starting programs and listing processes: what only the POSIX backend has to do itself.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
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

// A program that blocks or ignores signals (a peer that waits for its own interrupts, say) must
// not hand that on: a service it starts could not be ended by SIGTERM otherwise.
TEST(StartProcessPosixTest, ChildStartsWithNoSignalBlockedOrIgnored) {
  TempDir dir("signals");
  const std::string out = (dir.path() / "signals").string();
  sigset_t blocked, saved_mask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGTERM);
  sigaddset(&blocked, SIGINT);
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &blocked, &saved_mask), 0);
  struct sigaction ignore {
  }, saved_action{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGUSR2, &ignore, &saved_action), 0);
  const std::int32_t started = StartProcess(Wide(HelperPath()), Wide("h signals " + out));
  sigaction(SIGUSR2, &saved_action, nullptr);
  pthread_sigmask(SIG_SETMASK, &saved_mask, nullptr);
  ASSERT_NE(started, -1);
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(out); }));
  std::istringstream sets(test::ReadFile(out));
  std::string blk_label, blk, ign_label, ign;
  sets >> blk_label >> blk >> ign_label >> ign;
  ASSERT_EQ(blk_label + ign_label, "SigBlk:SigIgn:");
  EXPECT_EQ(std::stoull(blk, nullptr, 16), 0u) << "blocked: " << blk;
  // The standard signals only: the C library sets up its own real-time ones (32, 33) itself.
  EXPECT_EQ(std::stoull(ign, nullptr, 16) & 0x7FFF'FFFFull, 0u) << "ignored: " << ign;
}

// The highest descriptor number in use.
int HighestDescriptor() {
  int highest = -1;
  DIR* listing = opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  const int own = dirfd(listing);
  while (const dirent* entry = readdir(listing))
    if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != own)
      highest = std::max(highest, std::atoi(entry->d_name));
  closedir(listing);
  return highest;
}

// At the descriptor limit the listing can open /proc but no process's files: it must fail then,
// not come back without the processes it could not read (the watchdog would take its application
// for gone).
TEST(ProcessListPosixTest, ListingAtTheDescriptorLimitFailsRatherThanLeaveProcessesOut) {
  Child child({"rename-and-wait", "kz_fd_limit"});
  ASSERT_EQ(child.ReadLine(), "ready");
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(HighestDescriptor() + 16);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // Every descriptor below the limit taken but one: room for the /proc listing only.
  std::vector<int> filler;
  for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) filler.push_back(fd);
  ASSERT_FALSE(filler.empty());
  close(filler.back());
  filler.pop_back();
  const auto names = ListProcessNames();
  for (const int fd : filler) close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
  if (names.ok()) {
    EXPECT_NE(std::find(names->begin(), names->end(), "kz_fd_limit"), names->end())
        << "a listing left out a running process";
  }
  child.CloseStdin();
  child.Wait();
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
