// The POSIX window transport's hostile or broken peer: speaks the socket protocol by hand.
// Exit codes as the helper's (see ipc_test_support.h).
#include <grp.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ipc_test_support.h"
#include "platform/named_event.h"
#include "platform/posix/window_wire.h"
#include "platform/window.h"

namespace kz::platform::testing {
namespace {

int RawConnect(const char* path) {
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    std::perror("helper: connect");
    return -1;
  }
  return fd;
}

// 0 kHandled, 1 refused peer, 2 too large, 3 malformed; -1 when no reply came.
int RawSend(int fd, std::size_t payload_size, std::uintptr_t tag) {
  posix::wire::FrameHeader header;
  header.message = static_cast<std::uint32_t>(MessageId::kCopyData);
  header.tag = tag;
  header.length = payload_size;
  std::vector<std::byte> frame(sizeof header + payload_size, std::byte{'x'});
  std::memcpy(frame.data(), &header, sizeof header);
  (void)::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
  posix::wire::Reply reply;
  if (::recv(fd, &reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof reply)) return -1;
  return static_cast<int>(reply.outcome);
}

// As `nobody`: connect and send; the window must refuse us before its procedure runs.
int RawAsNobody(const char* path) {
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr || ::setgroups(0, nullptr) != 0 || ::setgid(nobody->pw_gid) != 0 ||
      ::setuid(nobody->pw_uid) != 0) {
    std::perror("helper: drop to nobody");
    return kHelperUsage;
  }
  const int fd = RawConnect(path);
  if (fd < 0) return kHelperOtherFailure;
  const int outcome = RawSend(fd, 4, 1);
  std::printf("outcome=%d\n", outcome);
  return outcome == static_cast<int>(posix::wire::Outcome::kRefusedPeer) ? kHelperAccessDenied
                                                                         : kHelperOk;
}

// A frame one byte over the cap is refused and the connection still serves a proper one.
int RawOversize(const char* path) {
  const int fd = RawConnect(path);
  if (fd < 0) return kHelperOtherFailure;
  const int sndbuf = 4 * 1024 * 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sndbuf, sizeof sndbuf);
  const int big = RawSend(fd, kMaxCopyDataBytes + 1, 7);
  const int small = RawSend(fd, 3, 8);
  std::printf("big=%d small=%d\n", big, small);
  return big == static_cast<int>(posix::wire::Outcome::kTooLarge) && small == 0 ? kHelperOk
                                                                                : kHelperMismatch;
}

// A frame of no bytes at all is malformed, not the sender leaving: it is answered so, and the
// connection then serves a proper frame.
int RawEmpty(const char* path) {
  const int fd = RawConnect(path);
  if (fd < 0) return kHelperOtherFailure;
  (void)::send(fd, "", 0, MSG_NOSIGNAL);
  posix::wire::Reply reply;
  const ssize_t got = ::recv(fd, &reply, sizeof reply, 0);
  const int empty =
      got == static_cast<ssize_t>(sizeof reply) ? static_cast<int>(reply.outcome) : -1;
  const int proper = RawSend(fd, 3, 8);
  std::printf("empty=%d proper=%d\n", empty, proper);
  return empty == static_cast<int>(posix::wire::Outcome::kMalformed) && proper == 0
             ? kHelperOk
             : kHelperMismatch;
}

// Opens `count` connections that never send, sets `ready` and keeps them until `end` is set (or
// 60 s have passed), then closes them all at once by exiting.
int RawFlood(const char* path, int count, const char* ready, const char* end) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = limit.rlim_max;  // the window's process may run with a low limit; we need room
  ::setrlimit(RLIMIT_NOFILE, &limit);
  for (int i = 0; i < count; ++i)
    if (RawConnect(path) < 0) return kHelperOtherFailure;
  auto ready_event = NamedEvent::CreateOrOpen(ready);
  auto end_event = NamedEvent::CreateOrOpen(end);
  if (!ready_event.ok() || !end_event.ok()) return kHelperOtherFailure;
  (void)ready_event->Set();
  (void)end_event->Wait(std::chrono::seconds(60));
  return kHelperOk;
}

}  // namespace
}  // namespace kz::platform::testing

int main(int argc, char** argv) {
  using namespace kz::platform::testing;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const auto mode = args.empty() ? std::string() : args[0];
  if (mode == "raw-nobody" && args.size() == 2) return RawAsNobody(argv[2]);
  if (mode == "raw-oversize" && args.size() == 2) return RawOversize(argv[2]);
  if (mode == "raw-empty" && args.size() == 2) return RawEmpty(argv[2]);
  if (mode == "raw-flood" && args.size() == 5)
    return RawFlood(argv[2], std::atoi(argv[3]), argv[4], argv[5]);
  std::fprintf(stderr, "kz_ipc_raw_peer: unknown mode or arguments\n");
  return kHelperUsage;
}
