// Fuzz target (POSIX): the window's frame reader. The input goes to a window of this process as
// one message on its socket, as a hostile sender of the same user would write it; the window
// must answer every frame with a well-formed reply, and hand a frame that it accepts to its
// procedure with exactly the payload that was sent.
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/object_directory.h"
#include "platform/posix/window_wire.h"
#include "platform/window.h"

namespace {

namespace platform = kz::platform;
namespace wire = kz::platform::posix::wire;

std::vector<std::byte> g_seen;  // the last payload the procedure received
std::atomic<bool> g_ready{false};

std::intptr_t Procedure(const platform::Message& message) {
  if (message.id == platform::MessageId::kCopyData) {
    g_seen.assign(message.copy_data.bytes.begin(), message.copy_data.bytes.end());
    return static_cast<std::intptr_t>(g_seen.size() * 3 + 1);
  }
  if (message.id == platform::MessageId::kClose) return 77;  // kept open: no default handling
  return platform::DefaultWindowProc(message);
}

// The window and its thread live as long as the process.
std::string StartWindow() {
  std::random_device random;
  const std::string title = "kzfuzzframe" + std::to_string(random());
  if (!platform::RegisterWindowClass("kzfuzzframe", Procedure).ok()) std::abort();
  std::thread([title] {
    auto window = platform::CreateHiddenWindow("kzfuzzframe", title);
    if (!window.ok()) std::abort();
    g_ready = true;
    platform::Message message;
    while (platform::GetNextMessage(message) != platform::NextMessage::kQuit)
      platform::DispatchWindowMessage(message);
  }).detach();
  while (!g_ready) std::this_thread::yield();
  const std::string folder =
      platform::posix::ObjectDirectoryPath() + "/" + *wire::TitleFolder(title);
  // The window's socket is the one file in its title's folder: "<pid>.<sequence>".
  return folder + "/" + std::to_string(::getpid()) + ".1";
}

int Connect(const std::string& path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) std::abort();
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("fuzz_window_frame: connect");
    std::abort();
  }
  const timeval wait{10, 0};  // a window that never answers is a finding, not a hang
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An empty message reads as a sender that left; larger frames are refused unread.
  if (size == 0 || size > wire::kMaxFrameBytes) return 0;
  static const std::string path = StartWindow();
  static int fd = -1;
  if (fd < 0) fd = Connect(path);
  g_seen.clear();
  // The engine's timers interrupt the calls now and then.
  ssize_t sent;
  do sent = ::send(fd, data, size, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  if (sent != static_cast<ssize_t>(size)) std::abort();
  wire::Reply reply;
  ssize_t got;
  do got = ::recv(fd, &reply, sizeof reply, 0);
  while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof reply)) {
    std::fprintf(stderr, "fuzz_window_frame: reply of %zd bytes (%s)\n", got, std::strerror(errno));
    __builtin_trap();
  }
  if (reply.magic != wire::kReplyMagic) __builtin_trap();

  wire::FrameHeader header;
  std::memcpy(&header, data, std::min(size, sizeof header));
  const bool wellFormed =
      size >= sizeof header && header.magic == wire::kFrameMagic &&
      header.length == size - sizeof header &&
      (header.message == static_cast<std::uint32_t>(platform::MessageId::kCopyData) ||
       header.message == static_cast<std::uint32_t>(platform::MessageId::kClose));
  if (!wellFormed) {
    if (reply.outcome != wire::Outcome::kMalformed) __builtin_trap();
    return 0;
  }
  if (reply.outcome != wire::Outcome::kHandled) __builtin_trap();
  if (header.message == static_cast<std::uint32_t>(platform::MessageId::kClose)) {
    if (reply.result != 77) __builtin_trap();
    return 0;
  }
  const std::size_t payload = size - sizeof header;
  if (reply.result != static_cast<std::int64_t>(payload * 3 + 1) || g_seen.size() != payload ||
      (payload != 0 && std::memcmp(g_seen.data(), data + sizeof header, payload) != 0))
    __builtin_trap();
  return 0;
}
