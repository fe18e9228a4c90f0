// Hidden windows on POSIX. A window is a listening SOCK_SEQPACKET socket; its thread's message
// loop polls a wake-up eventfd (posted messages) together with every listener and accepted
// connection of its windows, and runs a sent frame's procedure inside GetNextMessage.
//
// A flood of senders must not take the loop: each round serves every descriptor that is ready
// once (frames, hang-ups, new senders) before a posted message gets its turn; a window keeps at
// most kMaxConnections senders, the longest idle going first; and when the process is out of
// descriptors the listener rests for kAcceptPause instead of being found ready again at once.
// Senders reconnect by themselves when their kept connection was dropped.
//
// Parts of this file:
//   1. process-wide state: window classes, this process's windows, per-thread queues
//   2. names: title folders
//   3. the window side: creation, serving frames, destruction
//   4. the sender side: find, connect, send
//   5. the message loop: post, get, dispatch
#include "platform/window.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/errno_status.h"
#include "platform/posix/object_directory.h"
#include "platform/posix/unique_fd.h"
#include "platform/posix/window_wire.h"

namespace kz::platform {

using posix::UniqueFd;
namespace wire = posix::wire;

// ---------------------------------------------------------------------------------------------
// 1. Process-wide state

namespace {

struct WindowState;

// One per thread that owns windows or receives posted messages.
struct ThreadQueue {
  std::mutex mu;
  std::deque<Message> posted;  // guarded by mu
  UniqueFd wake;               // eventfd, written by posters
  // Owner thread only:
  std::vector<std::shared_ptr<WindowState>> windows;
  std::uint64_t round = 0;  // of GetNextMessage's polls
};

using Clock = std::chrono::steady_clock;

// Enough for every peer that keeps a connection; past it the longest idle one is dropped (its
// sender reconnects at its next send).
constexpr std::size_t kMaxConnections = 32;
// How long the listener rests when no descriptor can be had for a new sender.
constexpr std::chrono::milliseconds kAcceptPause{100};

struct Connection {
  UniqueFd fd;
  std::uint64_t id = 0;           // stays the same while the connection moves in the list
  std::uint64_t last_active = 0;  // the loop's round when it last had a frame
  // A sender of another user: its frames are dropped unread and answered with a refusal. It is
  // not closed at once, since closing on unread frames would reset it before it reads why.
  bool refused = false;
};

struct WindowState {
  WindowProc procedure = nullptr;
  void* user_data = nullptr;
  std::thread::id thread;
  std::shared_ptr<ThreadQueue> queue;
  std::atomic<bool> alive{true};
  // Owner thread only:
  bool destroying = false;
  WindowHandle handle;  // its Impl refers back weakly: no cycle
  UniqueFd folder;      // the title folder, to remove the socket at destruction
  std::string socket_name;
  UniqueFd listener;
  std::vector<Connection> connections;
  std::uint64_t next_connection = 0;
  Clock::time_point accept_resumes{};  // the listener rests until then
  // One frame's room, allocated once, so no sender decides how much this window allocates.
  std::vector<std::byte> frame;
};

struct Registry {
  std::mutex mu;
  std::map<std::string, WindowProc, std::less<>> classes;
  std::map<std::string, std::weak_ptr<WindowState>, std::less<>> windows;  // by folder/socket
};

Registry& TheRegistry() {
  static Registry* registry = new Registry;  // never destroyed: windows may outlive statics
  return *registry;
}

std::atomic<std::uint64_t> g_sequence{0};

std::shared_ptr<ThreadQueue> CurrentQueue() {
  thread_local std::shared_ptr<ThreadQueue> queue;
  if (!queue) {
    auto fresh = std::make_shared<ThreadQueue>();
    fresh->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fresh->wake.valid()) return nullptr;
    queue = std::move(fresh);
  }
  return queue;
}

void Wake(ThreadQueue& queue) {
  const std::uint64_t one = 1;
  // A full counter (EAGAIN) already means "wake up"; nothing else can fail on an eventfd.
  [[maybe_unused]] ssize_t n = ::write(queue.wake.get(), &one, sizeof one);
}

}  // namespace

struct WindowHandle::Impl {
  std::string folder;       // "window.<escaped title>"
  std::string socket_name;  // "<pid>.<sequence>"
  pid_t owner_pid = 0;
  std::weak_ptr<WindowState> local;  // set when the window is this process's
  std::mutex mu;                     // one send at a time through this handle
  UniqueFd connection;               // guarded by mu; kept for the next send

  std::string key() const { return folder + "/" + socket_name; }
};

bool operator==(const WindowHandle& a, const WindowHandle& b) {
  if (a.impl_ == b.impl_) return true;
  if (!a.impl_ || !b.impl_) return false;
  return a.impl_->folder == b.impl_->folder && a.impl_->socket_name == b.impl_->socket_name;
}

namespace {

std::shared_ptr<WindowState> LocalWindow(const WindowHandle& window) {
  return window.empty() ? nullptr : window.impl()->local.lock();
}

// ---------------------------------------------------------------------------------------------
// 2. Names

bool KeptInFolderName(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

Result<UniqueFd> OpenTitleFolder(int directory, const std::string& folder, bool create) {
  if (create && ::mkdirat(directory, folder.c_str(), 0700) != 0 && errno != EEXIST)
    return posix::FromErrno("mkdir " + folder);
  UniqueFd fd(::openat(directory, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.valid()) return posix::FromErrno("open " + folder);
  return fd;
}

sockaddr_un SocketAddress(int folder, const std::string& socket_name, socklen_t& length) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = posix::SocketPathUnder(folder, socket_name);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);  // short by construction
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
  return address;
}

// nullopt when the folder cannot be listed (errno tells why).
std::optional<std::vector<std::string>> SocketNames(int folder) {
  std::vector<std::string> names;
  DIR* listing = ::fdopendir(::dup(folder));
  if (listing == nullptr) return std::nullopt;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

// Takes away the sockets that windows of crashed processes left in the folder: a socket is
// stale when the process its name gives is gone and nothing listens on it any more. Both are
// asked, since a window of another pid namespace may look gone by its pid alone, and one that is
// being made does not listen yet.
void RemoveStaleSockets(int folder) {
  const auto names = SocketNames(folder);
  if (!names) return;
  for (const std::string& name : *names) {
    const pid_t pid = static_cast<pid_t>(std::atoll(name.c_str()));
    if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
    UniqueFd probe(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!probe.valid()) return;
    socklen_t length = 0;
    const sockaddr_un address = SocketAddress(folder, name, length);
    if (::connect(probe.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 &&
        errno == ECONNREFUSED)
      ::unlinkat(folder, name.c_str(), 0);
  }
}

}  // namespace

std::optional<std::string> posix::wire::TitleFolder(std::string_view title) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string folder(kTitleFolderPrefix);
  for (const char ch : title) {
    const auto c = static_cast<unsigned char>(ch);
    if (KeptInFolderName(c)) {
      folder += ch;
    } else {
      folder += '%';
      folder += kHex[c >> 4];
      folder += kHex[c & 15];
    }
  }
  if (folder.size() > kMaxFolderName) return std::nullopt;
  return folder;
}

// ---------------------------------------------------------------------------------------------
// 3. The window side

Status RegisterWindowClass(std::string_view class_name, WindowProc procedure) {
  if (class_name.empty() || procedure == nullptr)
    return Status(StatusCode::kInvalidArgument, "register class");
  Registry& registry = TheRegistry();
  std::lock_guard lock(registry.mu);
  if (!registry.classes.emplace(std::string(class_name), procedure).second)
    return Status(StatusCode::kExists, "register class " + std::string(class_name));
  return Status::Ok();
}

Result<Window> CreateHiddenWindow(std::string_view class_name, std::string_view title,
                                  void* user_data) {
  WindowProc procedure = nullptr;
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mu);
    const auto it = registry.classes.find(class_name);
    if (it == registry.classes.end())
      return Status(StatusCode::kNotFound, "window class " + std::string(class_name));
    procedure = it->second;
  }
  const auto folder_name = wire::TitleFolder(title);
  if (!folder_name) return Status(StatusCode::kInvalidArgument, "window title too long");
  auto queue = CurrentQueue();
  if (!queue) return posix::FromErrno("eventfd");
  auto directory = posix::OpenObjectDirectory();
  if (!directory.ok()) return directory.status();
  auto folder = OpenTitleFolder(directory->get(), *folder_name, /*create=*/true);
  if (!folder.ok()) return folder.status();

  auto state = std::make_shared<WindowState>();
  state->procedure = procedure;
  state->user_data = user_data;
  state->thread = std::this_thread::get_id();
  state->queue = queue;
  state->socket_name = std::to_string(::getpid()) + "." + std::to_string(++g_sequence);
  // A socket of this name can only be left over from a dead process whose pid we now have.
  ::unlinkat(folder->get(), state->socket_name.c_str(), 0);
  RemoveStaleSockets(folder->get());

  state->listener.reset(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!state->listener.valid()) return posix::FromErrno("socket");
  socklen_t length = 0;
  const sockaddr_un address = SocketAddress(folder->get(), state->socket_name, length);
  if (::bind(state->listener.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0)
    return posix::FromErrno("bind " + *folder_name);
  // Finders skip a socket that does not listen yet, so there is no half-made window to meet.
  if (::fchmodat(folder->get(), state->socket_name.c_str(), 0600, 0) != 0 ||
      ::listen(state->listener.get(), SOMAXCONN) != 0) {
    Status failed = posix::FromErrno("listen " + *folder_name);
    ::unlinkat(folder->get(), state->socket_name.c_str(), 0);
    return failed;
  }
  state->folder = std::move(folder).value();
  state->frame.resize(wire::kMaxFrameBytes);

  auto impl = std::make_shared<WindowHandle::Impl>();
  impl->folder = *folder_name;
  impl->socket_name = state->socket_name;
  impl->owner_pid = ::getpid();
  impl->local = state;
  state->handle = WindowHandle(impl);
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mu);
    registry.windows[impl->key()] = state;
  }
  queue->windows.push_back(state);
  return Window(state->handle);
}

void* WindowUserData(const WindowHandle& window) {
  const auto state = LocalWindow(window);
  return state && state->alive.load() ? state->user_data : nullptr;
}

Status DestroyWindow(const WindowHandle& window) {
  const auto state = LocalWindow(window);
  if (!state || !state->alive.load() || state->destroying)
    return Status(StatusCode::kNotFound, "destroy window: gone");
  if (state->thread != std::this_thread::get_id())
    return Status(StatusCode::kAccessDenied, "destroy window: another thread's");
  state->destroying = true;
  // The procedure sees kDestroy while the window still exists, as with WM_DESTROY.
  Message destroy;
  destroy.window = window;
  destroy.id = MessageId::kDestroy;
  state->procedure(destroy);

  state->alive.store(false);
  ::unlinkat(state->folder.get(), state->socket_name.c_str(), 0);
  state->listener.reset();
  state->connections.clear();  // senders waiting on them learn that the window is gone
  state->folder.reset();
  {
    Registry& registry = TheRegistry();
    std::lock_guard lock(registry.mu);
    registry.windows.erase(window.impl()->key());
  }
  auto& windows = state->queue->windows;
  windows.erase(std::remove(windows.begin(), windows.end(), state), windows.end());
  return Status::Ok();
}

Window::~Window() {
  if (!handle_.empty()) (void)DestroyWindow(handle_);
}

Window& Window::operator=(Window&& other) noexcept {
  if (this != &other) {
    if (!handle_.empty()) (void)DestroyWindow(handle_);
    handle_ = std::move(other.handle_);
    other.handle_ = WindowHandle();
  }
  return *this;
}

namespace {

// A reply that cannot be sent at once goes nowhere: a sender that does not read its replies
// must not stall the window.
bool SendReply(int fd, wire::Outcome outcome, std::int64_t result) {
  wire::Reply reply;
  reply.outcome = outcome;
  reply.result = result;
  return ::send(fd, &reply, sizeof reply, MSG_DONTWAIT | MSG_NOSIGNAL) ==
         static_cast<ssize_t>(sizeof reply);
}

// Drops the connection that has been idle longest among those without a frame waiting; false
// when every one has a frame waiting.
bool DropIdlest(WindowState& state, const std::vector<std::uint64_t>& waiting) {
  auto idlest = state.connections.end();
  for (auto it = state.connections.begin(); it != state.connections.end(); ++it) {
    if (std::find(waiting.begin(), waiting.end(), it->id) != waiting.end()) continue;
    if (idlest == state.connections.end() || it->last_active < idlest->last_active) idlest = it;
  }
  if (idlest == state.connections.end()) return false;
  state.connections.erase(idlest);
  return true;
}

// `waiting`: the connections of this window that have a frame waiting in this round.
void AcceptSender(WindowState& state, std::uint64_t round,
                  const std::vector<std::uint64_t>& waiting) {
  // At the cap a new sender takes an idle one's place; with none idle it waits in the backlog
  // until the waiting frames are served.
  if (state.connections.size() >= kMaxConnections && !DropIdlest(state, waiting)) return;
  UniqueFd connection(
      ::accept4(state.listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
  if (!connection.valid()) {
    if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
      // The sender stays in the backlog; an idle connection gives up its descriptor for it.
      (void)DropIdlest(state, waiting);
      state.accept_resumes = Clock::now() + kAcceptPause;
    }
    return;  // otherwise the sender gave up already
  }
  ucred peer{};
  socklen_t size = sizeof peer;
  const bool refused = ::getsockopt(connection.get(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 ||
                       peer.uid != ::geteuid();
  state.connections.push_back({std::move(connection), ++state.next_connection, round, refused});
}

// Serves one frame of the connection at `index`, which poll found ready with `revents`. The
// connection is taken out of the window's list while its procedure runs, so a procedure that
// destroys the window can still be answered.
void ServeFrame(const std::shared_ptr<WindowState>& state, std::size_t index, short revents,
                std::uint64_t round) {
  Connection connection = std::move(state->connections[index]);
  state->connections.erase(state->connections.begin() + static_cast<std::ptrdiff_t>(index));
  const int fd = connection.fd.get();
  connection.last_active = round;

  // MSG_TRUNC gives the whole frame's length while copying at most the header.
  wire::FrameHeader header;
  const ssize_t size = ::recv(fd, &header, sizeof header, MSG_PEEK | MSG_TRUNC);
  if (size < 0 && (errno == EAGAIN || errno == EINTR)) {
    state->connections.push_back(std::move(connection));
    return;
  }
  if (size < 0) return;  // the connection failed: drop it
  if (size == 0) {
    // The end of the stream, or a frame of no bytes, which is malformed like any other frame
    // that is not ours; only a hang-up tells the two apart.
    if ((revents & (POLLHUP | POLLRDHUP)) != 0) return;
    std::byte discard;
    (void)::recv(fd, &discard, 1, 0);
    if (SendReply(fd, wire::Outcome::kMalformed, 0))
      state->connections.push_back(std::move(connection));
    return;
  }
  const bool too_large = static_cast<std::size_t>(size) > wire::kMaxFrameBytes;
  if (connection.refused || too_large) {
    std::byte discard;  // dequeues the frame; the kernel frees it without copying it
    (void)::recv(fd, &discard, 1, MSG_TRUNC);
    const auto outcome =
        connection.refused ? wire::Outcome::kRefusedPeer : wire::Outcome::kTooLarge;
    if (SendReply(fd, outcome, 0)) state->connections.push_back(std::move(connection));
    return;
  }
  const ssize_t got = ::recv(fd, state->frame.data(), state->frame.size(), 0);
  if (got <= 0) return;
  std::memcpy(&header, state->frame.data(), std::min(sizeof header, static_cast<std::size_t>(got)));
  const auto id = static_cast<MessageId>(header.message);
  if (static_cast<std::size_t>(got) < sizeof header || header.magic != wire::kFrameMagic ||
      header.length != static_cast<std::size_t>(got) - sizeof header ||
      (id != MessageId::kCopyData && id != MessageId::kClose)) {
    if (SendReply(fd, wire::Outcome::kMalformed, 0))
      state->connections.push_back(std::move(connection));
    return;
  }
  Message message;
  message.window = state->handle;
  message.id = id;
  message.wparam = static_cast<std::uintptr_t>(header.wparam);
  if (id == MessageId::kCopyData) {
    message.copy_data.tag = static_cast<std::uintptr_t>(header.tag);
    message.copy_data.bytes = std::span<const std::byte>(state->frame.data() + sizeof header,
                                                         static_cast<std::size_t>(header.length));
  }
  const std::intptr_t result = state->procedure(message);
  // A sender killed meanwhile only makes this reply fail; the window goes on with the next.
  if (SendReply(fd, wire::Outcome::kHandled, result) && state->alive.load())
    state->connections.push_back(std::move(connection));
}

// ---------------------------------------------------------------------------------------------
// 4. The sender side

Result<UniqueFd> Connect(const std::string& folder_name, const std::string& socket_name) {
  auto directory = posix::OpenObjectDirectory();
  if (!directory.ok()) return directory.status();
  auto folder = OpenTitleFolder(directory->get(), folder_name, /*create=*/false);
  if (!folder.ok()) return folder.status();
  UniqueFd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return posix::FromErrno("socket");
  socklen_t length = 0;
  const sockaddr_un address = SocketAddress(folder->get(), socket_name, length);
  int rc;
  do {
    rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    if (errno == ECONNREFUSED || errno == ENOENT)
      return Status(StatusCode::kNotFound, "window gone: " + folder_name);
    return posix::FromErrno("connect " + folder_name);
  }
  return fd;
}

// What one frame on one connection came to. `lost`: the connection ended before any reply, so
// the window never took the frame (it answers every frame it takes before it lets go of the
// connection) or its process died.
struct Delivery {
  Result<std::intptr_t> result;
  bool lost = false;
};

Delivery ReadReply(WindowHandle::Impl& impl) {
  wire::Reply reply;
  ssize_t got;
  do {
    got = ::recv(impl.connection.get(), &reply, sizeof reply, 0);
  } while (got < 0 && errno == EINTR);
  if (got != static_cast<ssize_t>(sizeof reply) || reply.magic != wire::kReplyMagic) {
    impl.connection.reset();
    if (got <= 0) return {Status(StatusCode::kNotFound, "window gone before replying"), true};
    return {Status(StatusCode::kInvalidData, "window reply")};
  }
  switch (reply.outcome) {
    case wire::Outcome::kHandled:
      return {static_cast<std::intptr_t>(reply.result)};
    case wire::Outcome::kRefusedPeer:
      impl.connection.reset();
      return {Status(StatusCode::kAccessDenied, "window refused this sender")};
    case wire::Outcome::kTooLarge:
      return {Status(StatusCode::kTooLarge, "window refused the frame")};
    case wire::Outcome::kMalformed:
      break;
  }
  return {Status(StatusCode::kInvalidData, "window refused the frame as malformed")};
}

Delivery SendFrame(WindowHandle::Impl& impl, msghdr& frame) {
  ssize_t sent;
  do {
    sent = ::sendmsg(impl.connection.get(), &frame, MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) {
    // A window that refused us has closed after saying why; the reason is still to be read.
    if (errno == EPIPE || errno == ECONNRESET) return ReadReply(impl);
    Status failed = posix::FromErrno("send frame");
    impl.connection.reset();
    return {failed};
  }
  return ReadReply(impl);
}

Result<std::intptr_t> Send(const WindowHandle& window, MessageId id, std::uintptr_t tag,
                           std::span<const std::byte> bytes) {
  if (window.empty()) return Status(StatusCode::kInvalidArgument, "send: no window");
  if (bytes.size() > kMaxCopyDataBytes) return Status(StatusCode::kTooLarge, "send: payload");
  if (const auto state = LocalWindow(window);
      state && state->thread == std::this_thread::get_id()) {
    // The window's own thread: its loop is not waiting, so the procedure runs here, as in Win32.
    if (!state->alive.load()) return Status(StatusCode::kNotFound, "send: window gone");
    Message message;
    message.window = window;
    message.id = id;
    message.copy_data = {tag, bytes};
    return state->procedure(message);
  }
  WindowHandle::Impl& impl = *window.impl();
  std::lock_guard lock(impl.mu);
  wire::FrameHeader header;
  header.message = static_cast<std::uint32_t>(id);
  header.tag = tag;
  header.length = bytes.size();
  iovec parts[2] = {{&header, sizeof header}, {const_cast<std::byte*>(bytes.data()), bytes.size()}};
  msghdr frame{};
  frame.msg_iov = parts;
  frame.msg_iovlen = bytes.empty() ? 1 : 2;
  // A kept connection may have been dropped by the window as idle meanwhile: then once more on a
  // new one. A frame on a new connection that is lost was not taken either, but then the window
  // itself is going or gone.
  for (bool kept = impl.connection.valid();; kept = false) {
    if (!impl.connection.valid()) {
      auto connection = Connect(impl.folder, impl.socket_name);
      if (!connection.ok()) return connection.status();
      impl.connection = std::move(connection).value();
    }
    Delivery delivery = SendFrame(impl, frame);
    if (!delivery.lost || !kept) return std::move(delivery.result);
  }
}

}  // namespace

Result<WindowHandle> FindWindowByTitle(std::string_view title) {
  const auto folder_name = wire::TitleFolder(title);
  if (!folder_name) return Status(StatusCode::kNotFound, "no window of that title");
  auto directory = posix::OpenObjectDirectory();
  if (!directory.ok()) return directory.status();
  auto folder = OpenTitleFolder(directory->get(), *folder_name, /*create=*/false);
  if (!folder.ok()) {
    if (folder.status().code() == StatusCode::kNotFound)
      return Status(StatusCode::kNotFound, "no window of that title");
    return folder.status();
  }
  auto listed = SocketNames(folder->get());
  if (!listed) return posix::FromErrno("opendir " + *folder_name);
  std::vector<std::string> names = std::move(*listed);
  std::sort(names.begin(), names.end());
  for (const auto& name : names) {
    // Sockets of dead processes stay behind; only one that accepts a connection is live.
    auto connection = Connect(*folder_name, name);
    if (!connection.ok()) continue;
    auto impl = std::make_shared<WindowHandle::Impl>();
    impl->folder = *folder_name;
    impl->socket_name = name;
    impl->owner_pid = static_cast<pid_t>(std::atoi(name.c_str()));
    impl->connection = std::move(connection).value();
    {
      Registry& registry = TheRegistry();
      std::lock_guard lock(registry.mu);
      if (const auto it = registry.windows.find(impl->key()); it != registry.windows.end())
        impl->local = it->second;
    }
    return WindowHandle(std::move(impl));
  }
  return Status(StatusCode::kNotFound, "no window of that title");
}

Result<std::intptr_t> SendCopyData(const WindowHandle& window, std::uintptr_t tag,
                                   std::span<const std::byte> bytes) {
  return Send(window, MessageId::kCopyData, tag, bytes);
}

Result<std::intptr_t> SendClose(const WindowHandle& window) {
  return Send(window, MessageId::kClose, 0, {});
}

// ---------------------------------------------------------------------------------------------
// 5. The message loop

Status PostWindowMessage(const WindowHandle& window, MessageId id, std::uintptr_t wparam,
                         std::intptr_t lparam) {
  if (window.empty()) return Status(StatusCode::kInvalidArgument, "post: no window");
  const auto state = LocalWindow(window);
  if (!state || !state->alive.load()) {
    if (window.impl()->owner_pid != ::getpid())
      return Status(StatusCode::kInvalidArgument, "post: window of another process");
    return Status(StatusCode::kNotFound, "post: window gone");
  }
  Message message;
  message.window = window;
  message.id = id;
  message.wparam = wparam;
  message.lparam = lparam;
  {
    std::lock_guard lock(state->queue->mu);
    state->queue->posted.push_back(std::move(message));
  }
  Wake(*state->queue);
  return Status::Ok();
}

void PostQuitMessage(int exit_code) {
  const auto queue = CurrentQueue();
  if (!queue) return;
  Message quit;
  quit.id = MessageId::kQuit;
  quit.wparam = static_cast<std::uintptr_t>(exit_code);
  {
    std::lock_guard lock(queue->mu);
    queue->posted.push_back(std::move(quit));
  }
  Wake(*queue);
}

NextMessage GetNextMessage(Message& message) {
  const auto queue = CurrentQueue();
  if (!queue) return NextMessage::kError;
  struct Source {
    std::shared_ptr<WindowState> window;
    std::uint64_t connection;  // 0 for the listener
  };
  std::vector<pollfd> fds;
  std::vector<Source> sources;
  struct Ready {
    Source source;
    short revents;
  };
  std::vector<Ready> ready;
  std::vector<std::uint64_t> waiting;
  for (;;) {
    bool have_posted;
    {
      std::lock_guard lock(queue->mu);
      have_posted = !queue->posted.empty();
    }
    const auto now = Clock::now();
    Clock::time_point wake_at = Clock::time_point::max();
    fds.assign(1, pollfd{queue->wake.get(), POLLIN, 0});
    sources.assign(1, Source{});
    for (const auto& window : queue->windows) {
      if (window->accept_resumes <= now) {
        fds.push_back({window->listener.get(), POLLIN, 0});
        sources.push_back({window, 0});
      } else {
        wake_at = std::min(wake_at, window->accept_resumes);
      }
      for (const Connection& connection : window->connections) {
        fds.push_back({connection.fd.get(), POLLIN | POLLRDHUP, 0});
        sources.push_back({window, connection.id});
      }
    }
    // Sent messages go before posted ones: with posts waiting, only look, do not sleep.
    int timeout = -1;
    if (have_posted) {
      timeout = 0;
    } else if (wake_at != Clock::time_point::max()) {
      const auto rest = std::chrono::ceil<std::chrono::milliseconds>(wake_at - now);
      timeout = static_cast<int>(std::max<std::int64_t>(rest.count(), 0));
    }
    const int count = ::poll(fds.data(), fds.size(), timeout);
    if (count < 0) {
      if (errno == EINTR) continue;
      return NextMessage::kError;
    }
    if (fds[0].revents != 0) {
      std::uint64_t value;
      [[maybe_unused]] ssize_t n = ::read(queue->wake.get(), &value, sizeof value);
    }
    // Every ready descriptor once, in the order polled; a procedure may meanwhile have destroyed
    // a window or dropped a connection, which is then skipped.
    const std::uint64_t round = ++queue->round;
    ready.clear();
    for (std::size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents != 0) ready.push_back({sources[i], fds[i].revents});
    for (const Ready& r : ready) {
      WindowState& window = *r.source.window;
      if (!window.alive.load()) continue;
      if (r.source.connection == 0) {
        waiting.clear();
        for (const Ready& other : ready)
          if (other.source.window == r.source.window && other.source.connection != 0)
            waiting.push_back(other.source.connection);
        AcceptSender(window, round, waiting);
        continue;
      }
      const auto it = std::find_if(
          window.connections.begin(), window.connections.end(),
          [&](const Connection& connection) { return connection.id == r.source.connection; });
      if (it == window.connections.end()) continue;
      ServeFrame(r.source.window, static_cast<std::size_t>(it - window.connections.begin()),
                 r.revents, round);
    }
    if (!ready.empty() && !have_posted) continue;
    std::lock_guard lock(queue->mu);
    if (!queue->posted.empty()) {
      message = std::move(queue->posted.front());
      queue->posted.pop_front();
      return message.id == MessageId::kQuit ? NextMessage::kQuit : NextMessage::kMessage;
    }
  }
}

void TranslateWindowMessage(const Message&) {}

std::intptr_t DispatchWindowMessage(const Message& message) {
  const auto state = LocalWindow(message.window);
  if (!state || !state->alive.load() || state->thread != std::this_thread::get_id()) return 0;
  return state->procedure(message);
}

std::intptr_t DefaultWindowProc(const Message& message) {
  if (message.id == MessageId::kClose) (void)DestroyWindow(message.window);
  return 0;
}

}  // namespace kz::platform
