// The POSIX transport under hostile peers: the helper speaks the socket protocol by hand.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "ipc_test_support.h"
#include "object_directory_fixture.h"
#include "platform/named_event.h"
#include "platform/posix/window_wire.h"
#include "platform/window.h"

namespace kz::platform::testing {
namespace {

std::atomic<int> g_calls{0};

std::intptr_t CountingProc(const Message& message) {
  if (message.id == MessageId::kCopyData) {
    ++g_calls;
    return 1;
  }
  return DefaultWindowProc(message);
}

// The socket path of the one window of `title` in the directory.
std::string SocketOf(const IsolatedObjectDirectory& directory, const std::string& title) {
  const std::string folder = directory.objects() + "/" + *posix::wire::TitleFolder(title);
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) return {};
  std::string path;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.') path = folder + "/" + entry->d_name;
  }
  ::closedir(listing);
  return path;
}

class WindowPosixTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static std::atomic<int> counter{0};
    const std::string class_name = "KZPosixClass" + std::to_string(++counter);
    ASSERT_TRUE(RegisterWindowClass(class_name, CountingProc).ok());
    g_calls = 0;
    thread_ = std::thread([this, class_name] {
      auto window = CreateHiddenWindow(class_name, "KZImgRepair_Wndname");
      {
        std::lock_guard lock(mu_);
        created_ = window.ok() ? 1 : -1;
        if (window.ok()) handle_ = window->handle();
      }
      ready_.notify_all();
      if (!window.ok()) return;
      Message message;
      while (GetNextMessage(message) != NextMessage::kQuit) DispatchWindowMessage(message);
    });
    std::unique_lock lock(mu_);
    ready_.wait(lock, [this] { return created_ != 0; });
    ASSERT_EQ(created_, 1);
  }
  void TearDown() override {
    if (!handle_.empty()) (void)PostWindowMessage(handle_, MessageId::kQuit);
    if (thread_.joinable()) thread_.join();
  }

  IsolatedObjectDirectory directory_;
  std::thread thread_;
  std::mutex mu_;
  std::condition_variable ready_;
  int created_ = 0;
  WindowHandle handle_;
};

TEST_F(WindowPosixTest, FrameOverTheCapIsDroppedUnreadAndTheConnectionGoesOn) {
  const std::string path = SocketOf(directory_, "KZImgRepair_Wndname");
  ASSERT_FALSE(path.empty());
  Helper raw("kz_ipc_raw_peer", {"raw-oversize", path});
  EXPECT_EQ(raw.Wait(), kHelperOk);
  EXPECT_EQ(g_calls.load(), 1);  // the small frame only
}

TEST_F(WindowPosixTest, FrameOfNoBytesIsRefusedAsMalformedAndTheConnectionGoesOn) {
  const std::string path = SocketOf(directory_, "KZImgRepair_Wndname");
  ASSERT_FALSE(path.empty());
  Helper raw("kz_ipc_raw_peer", {"raw-empty", path});
  EXPECT_EQ(raw.Wait(), kHelperOk);
  EXPECT_EQ(g_calls.load(), 1);  // the proper frame only
}

int OpenDescriptors() {
  int count = 0;
  DIR* listing = ::opendir("/proc/self/fd");
  if (listing == nullptr) return -1;
  while (const dirent* entry = ::readdir(listing)) count += entry->d_name[0] != '.';
  ::closedir(listing);
  return count - 1;  // the listing's own
}

// Runs a helper to its end, or kills it when it has not ended after 30 s (the window does not
// serve it): only a hang fails this way, never a slow run.
int WaitOrKill(Helper& helper) {
  auto done = std::async(std::launch::async, [&helper] { return helper.Wait(); });
  if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) helper.Kill();
  return done.get();
}

// Idle senders by the hundred, with this process at its descriptor limit: the window keeps a
// bounded number of them, still serves a real sender, and lets go of the rest once they hang up.
TEST_F(WindowPosixTest, FloodOfIdleSendersAtTheDescriptorLimitLeavesTheWindowServing) {
  const std::string path = SocketOf(directory_, "KZImgRepair_Wndname");
  ASSERT_FALSE(path.empty());
  // A sender that keeps its connection, which the flood makes the idlest.
  auto kept = FindWindowByTitle("KZImgRepair_Wndname");
  ASSERT_TRUE(kept.ok());
  const int before = OpenDescriptors();
  ASSERT_GT(before, 0);
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(before + 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  auto ready = NamedEvent::CreateOrOpen("flood.ready");
  auto end = NamedEvent::CreateOrOpen("flood.end");
  ASSERT_TRUE(ready.ok() && end.ok());
  Helper flood("kz_ipc_raw_peer", {"raw-flood", path, "300", "flood.ready", "flood.end"});
  ASSERT_TRUE(ready->Wait(std::chrono::seconds(30)).ok()) << "the flood did not connect";

  Helper sender({"send", "KZImgRepair_Wndname", "1", "x"});
  EXPECT_EQ(WaitOrKill(sender), kHelperOk) << "a sender was not served during the flood";
  EXPECT_EQ(g_calls.load(), 1);
  EXPECT_LE(OpenDescriptors(), before + 40) << "the window kept more senders than its cap";
  // Its connection was dropped to make room; the send finds its way on a new one.
  const auto result = SendCopyData(*kept, 1, std::as_bytes(std::span("z", 1)));
  EXPECT_TRUE(result.ok()) << result.status().context();
  EXPECT_EQ(g_calls.load(), 2);

  ASSERT_TRUE(end->Set().ok());
  EXPECT_EQ(flood.Wait(), kHelperOk);
  // The hung-up connections are reaped by the loop itself.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (OpenDescriptors() > before + 4 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_LE(OpenDescriptors(), before + 4) << "connections of a sender that left were kept";
  Helper after({"send", "KZImgRepair_Wndname", "1", "y"});
  EXPECT_EQ(WaitOrKill(after), kHelperOk);
  EXPECT_EQ(g_calls.load(), 3);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}

TEST_F(WindowPosixTest, SenderOfAnotherUserIsRefusedBeforeTheProcedure) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the helper as another user";
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) GTEST_SKIP() << "no user 'nobody' on this machine";
  const std::string path = SocketOf(directory_, "KZImgRepair_Wndname");
  ASSERT_FALSE(path.empty());
  // Open the file system to the other user, so that only the window's own check stands between
  // it and the procedure.
  ASSERT_EQ(::chmod(directory_.root().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(directory_.objects().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.substr(0, path.rfind('/')).c_str(), 0711), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  Helper stranger("kz_ipc_raw_peer", {"raw-nobody", path});
  EXPECT_EQ(stranger.Wait(), kHelperAccessDenied);
  ASSERT_EQ(::chmod(directory_.objects().c_str(), 0700), 0);
  EXPECT_EQ(g_calls.load(), 0);

  // The window still serves its own user.
  Helper own({"send", "KZImgRepair_Wndname", "1", "x"});
  EXPECT_EQ(own.Wait(), kHelperOk);
  EXPECT_EQ(g_calls.load(), 1);
}

// A crashed window's process leaves its socket behind; the next window of that title takes it
// away, and leaves a live window's socket alone.
TEST(WindowPosixStaleTest, SocketOfADeadProcessIsRemovedByTheNextWindow) {
  IsolatedObjectDirectory directory;
  ASSERT_TRUE(RegisterWindowClass("KZPosixStale", CountingProc).ok());
  const pid_t dead = ::fork();
  if (dead == 0) ::_exit(0);
  ASSERT_GT(dead, 0);
  ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);

  auto live = CreateHiddenWindow("KZPosixStale", "KZStaleTitle");
  ASSERT_TRUE(live.ok()) << live.status().context();
  const std::string live_socket = SocketOf(directory, "KZStaleTitle");
  const std::string folder = live_socket.substr(0, live_socket.rfind('/'));
  const std::string stale = folder + "/" + std::to_string(dead) + ".1";
  {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", stale.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // what a crash leaves: the file, with nothing listening
  }
  auto next = CreateHiddenWindow("KZPosixStale", "KZStaleTitle");
  ASSERT_TRUE(next.ok());
  EXPECT_NE(::access(stale.c_str(), F_OK), 0) << "the stale socket stayed";
  EXPECT_EQ(::access(live_socket.c_str(), F_OK), 0) << "a live window's socket was removed";
}

// A title is a folder name here, so one whose escaped form is too long cannot be addressed.
TEST(WindowPosixTitleTest, TitleTooLongForAFolderNameIsRefused) {
  IsolatedObjectDirectory directory;
  ASSERT_TRUE(RegisterWindowClass("KZPosixLongTitle", CountingProc).ok());
  EXPECT_EQ(CreateHiddenWindow("KZPosixLongTitle", std::string(300, 'a')).status().code(),
            StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace kz::platform::testing
