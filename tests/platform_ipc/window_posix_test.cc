// The POSIX transport under hostile peers: the helper speaks the socket protocol by hand.
#include <dirent.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "ipc_test_support.h"
#include "object_directory_fixture.h"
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

// A title is a folder name here, so one whose escaped form is too long cannot be addressed.
TEST(WindowPosixTitleTest, TitleTooLongForAFolderNameIsRefused) {
  IsolatedObjectDirectory directory;
  ASSERT_TRUE(RegisterWindowClass("KZPosixLongTitle", CountingProc).ok());
  EXPECT_EQ(CreateHiddenWindow("KZPosixLongTitle", std::string(300, 'a')).status().code(),
            StatusCode::kInvalidArgument);
}

}  // namespace
}  // namespace kz::platform::testing
