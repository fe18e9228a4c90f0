// The object directory: where it is, and the states of it that are refused.
#include "platform/posix/object_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>

#include "ipc_test_support.h"
#include "object_directory_fixture.h"
#include "platform/named_event.h"
#include "platform/named_mutex.h"
#include "platform/shared_memory.h"
#include "platform/window.h"

namespace kz::platform::testing {
namespace {

// Pins down where the POSIX backend keeps its object files, the modes it creates them with and the
// directory states it refuses. The cases point XDG_RUNTIME_DIR at a temporary folder, prepare the
// object path inside it, then open objects and check the status or the files. A bad state has to
// be in place before the first open, which would otherwise create a good directory. The procedure
// here only forwards to the default one, to give the window class something to register.
std::intptr_t NoProc(const Message& message) {
  return DefaultWindowProc(message);
}

TEST(ObjectDirectoryTest, LocationFollowsTheRuntimeDirectory) {
  IsolatedObjectDirectory directory;
  EXPECT_EQ(posix::ObjectDirectoryPath(), directory.objects());
  ::unsetenv("XDG_RUNTIME_DIR");
  // With the variable unset the path carries the effective user id: for id 1000 it is
  // /dev/shm/KZImgRepair-1000.
  EXPECT_EQ(posix::ObjectDirectoryPath(), "/dev/shm/KZImgRepair-" + std::to_string(::geteuid()));
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  // An empty value counts as unset; it must not lead to a path at the file system's root.
  EXPECT_EQ(posix::ObjectDirectoryPath(), "/dev/shm/KZImgRepair-" + std::to_string(::geteuid()));
}

TEST(ObjectDirectoryTest, IsCreatedPrivateEvenUnderAWideUmask) {
  IsolatedObjectDirectory directory;
  // A zero umask removes no bits, so the modes checked below come from what the library itself
  // asks for.
  const mode_t old = ::umask(0);
  auto event = NamedEvent::CreateOrOpen("e");
  ::umask(old);
  ASSERT_TRUE(event.ok()) << event.status().context();
  struct stat st {};
  ASSERT_EQ(::lstat(directory.objects().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask drops the file type but keeps the set-id and sticky bits, so those must be clear as
  // well.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  ASSERT_EQ(::lstat((directory.objects() + "/event.e").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

TEST(ObjectDirectoryTest, UnsafeDirectoriesAreRefusedByEveryKindOfObject) {
  static int classes = 0;
  const std::string class_name = "KZDirClass" + std::to_string(++classes);
  ASSERT_TRUE(RegisterWindowClass(class_name, NoProc).ok());
  struct Case {
    const char* what;
    // Prepares the bad state and returns false if it could not, which stops the test instead of
    // checking the wrong state.
    bool (*make)(const std::string& root, const std::string& objects);
    bool needs_root;
  };
  const auto cases = std::to_array<Case>({
      {"symbolic link to a private directory",
       [](const std::string& root, const std::string& objects) {
         // The target is a private directory of the same user, so the link is the only reason to
         // refuse it.
         const std::string target = root + "/elsewhere";
         return ::mkdir(target.c_str(), 0700) == 0 &&
                ::symlink(target.c_str(), objects.c_str()) == 0;
       },
       false},
      {"mode 0755",
       [](const std::string&, const std::string& objects) {
         // The umask filters mkdir's mode: 077 would turn 0755 into 0700, an acceptable directory.
         // chmod sets the bits exactly.
         return ::mkdir(objects.c_str(), 0700) == 0 && ::chmod(objects.c_str(), 0755) == 0;
       },
       false},
      {"mode 0701",
       [](const std::string&, const std::string& objects) {
         // Search permission for others alone is enough to be refused.
         return ::mkdir(objects.c_str(), 0700) == 0 && ::chmod(objects.c_str(), 0701) == 0;
       },
       false},
      {"a regular file",
       [](const std::string&, const std::string& objects) {
         return ::close(::open(objects.c_str(), O_CREAT | O_WRONLY, 0600)) == 0;
       },
       false},
      {"owned by another user",
       [](const std::string&, const std::string& objects) {
         const passwd* nobody = ::getpwnam("nobody");
         return nobody != nullptr && ::mkdir(objects.c_str(), 0700) == 0 &&
                ::chown(objects.c_str(), nobody->pw_uid, nobody->pw_gid) == 0;
       },
       true},
  });
  for (const auto& c : cases) {
    if (c.needs_root && ::geteuid() != 0) {
      std::printf("skipped row '%s': needs root to give a directory away\n", c.what);
      continue;
    }
    // A new folder for each row, so no row meets the state left by the one before.
    IsolatedObjectDirectory directory;
    ASSERT_TRUE(c.make(directory.root(), directory.objects())) << c.what;
    EXPECT_EQ(NamedEvent::CreateOrOpen("e").status().code(), StatusCode::kAccessDenied) << c.what;
    EXPECT_EQ(SharedMemory::CreateOrOpen("m", 10).status().code(), StatusCode::kAccessDenied)
        << c.what;
    EXPECT_EQ(NamedMutex::CreateOrOpen("x", InitialOwnership::kRequested).status().code(),
              StatusCode::kAccessDenied)
        << c.what;
    EXPECT_EQ(CreateHiddenWindow(class_name, "w").status().code(), StatusCode::kAccessDenied)
        << c.what;
    // A lookup must report the refusal too, not kNotFound.
    EXPECT_EQ(FindWindowByTitle("w").status().code(), StatusCode::kAccessDenied) << c.what;
  }
}

TEST(ObjectDirectoryTest, ObjectFilesAreNotFollowedThroughLinks) {
  IsolatedObjectDirectory directory;
  ASSERT_TRUE(NamedEvent::CreateOrOpen("first").ok());  // makes the directory
  const std::string victim = directory.root() + "/victim";
  ASSERT_EQ(::close(::open(victim.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
  ASSERT_EQ(::symlink(victim.c_str(), (directory.objects() + "/map.m").c_str()), 0);
  EXPECT_EQ(SharedMemory::CreateOrOpen("m", 4096).status().code(), StatusCode::kAccessDenied);
  // Still empty: the refused open did not grow the link's target to 4096 bytes.
  EXPECT_EQ(std::filesystem::file_size(victim), 0u);
}

}  // namespace
}  // namespace kz::platform::testing
