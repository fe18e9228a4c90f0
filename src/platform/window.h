// Hidden top-level windows: the address by which other processes reach this one with
// synchronous copy-data messages, and the message loop that serves them.
//
// The model is Win32's, reduced to what the service, the preview notifier and the peer tool use:
// - A window class names a window procedure (RegisterWindowClass). A window of a class has a
//   title by which any process of this user finds it (FindWindowByTitle), and belongs to the
//   thread that created it (CreateHiddenWindow): only that thread receives its messages, runs
//   its procedure and may destroy it.
// - Sent messages (SendCopyData, SendClose) block the sender until the window's thread has run
//   the procedure on them, and return the procedure's result. The window's thread runs them
//   only inside GetNextMessage, one after the other in the order it takes them, and
//   GetNextMessage does not return them. A send from the window's own thread calls the
//   procedure directly.
// - Posted messages (PostWindowMessage, PostQuitMessage) are queued for the window's thread and
//   come out of GetNextMessage; DispatchWindowMessage hands them to the procedure. A quit
//   message makes GetNextMessage report kQuit with the exit code in wparam.
// - DefaultWindowProc turns a close request into DestroyWindow, which runs the procedure with
//   kDestroy while the window still exists and then takes it away: later sends to it fail.
//
// Thread rules: RegisterWindowClass, FindWindowByTitle, SendCopyData, SendClose and
// PostWindowMessage may be called from any thread. CreateHiddenWindow, GetNextMessage,
// DispatchWindowMessage, DestroyWindow and the destruction of the Window owner belong to the
// window's thread; from another thread DestroyWindow fails with kAccessDenied. A procedure must
// not run a nested message loop. A WindowHandle may be copied to and used from any thread; sends
// through one handle are served one after the other.
//
// Copy-data bytes are valid only while the procedure runs; a procedure that keeps them copies
// them. A payload is at most kMaxCopyDataBytes long: larger sends are refused with kTooLarge.
//
// Win32: RegisterClassExA, CreateWindowExA (WS_OVERLAPPEDWINDOW, hidden), GetMessageA,
// TranslateMessage, DispatchMessageA, PostMessageA, PostQuitMessage, FindWindowA(nullptr, title),
// SendMessageA(WM_COPYDATA or WM_CLOSE), DefWindowProcA, DestroyWindow. Message ids carry the
// Win32 numbers, so any other message the system sends arrives with its own id. Our function
// names differ from Win32's because the Win32 headers define those names as macros. Titles are
// compared exactly (FindWindowA ignores case; its candidates are filtered), any length works,
// any window can be posted to, DefaultWindowProc is DefWindowProcA (other system messages get
// its result), and a payload from a foreign sender reaches the procedure whatever its size (the
// system has copied it already).
// POSIX: each window is a listening SOCK_SEQPACKET socket in the object directory. Senders of
// another user are refused (kAccessDenied to the sender; the procedure never sees them). A
// window of this process can be posted to from any thread; one of another process can only be
// sent to (PostWindowMessage gives kInvalidArgument). A title is refused when its escaped form
// (bytes other than letters, digits, '.', '_' and '-' written as %XX) exceeds 248 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "platform/status.h"

namespace kz::platform {

// Message ids; the values are Win32's.
enum class MessageId : std::uint32_t {
  kNull = 0x0000,
  kDestroy = 0x0002,
  kClose = 0x0010,
  kQuit = 0x0012,
  kCopyData = 0x004A,
  kUser = 0x0400,  // the first id free for a program's own posted messages
};

inline constexpr std::size_t kMaxCopyDataBytes = 64 * 1024;

// The window a message is for, or the window found by title. Copyable; an empty handle
// addresses nothing. Handles compare equal when they name the same window.
class WindowHandle {
 public:
  WindowHandle() = default;
  bool empty() const { return impl_ == nullptr; }
  friend bool operator==(const WindowHandle& a, const WindowHandle& b);

  struct Impl;  // backend's
  explicit WindowHandle(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<Impl>& impl() const { return impl_; }

 private:
  std::shared_ptr<Impl> impl_;
};

// WM_COPYDATA's COPYDATASTRUCT: the tag (dwData) and the payload.
struct CopyData {
  std::uintptr_t tag = 0;
  std::span<const std::byte> bytes;
};

struct Message {
  WindowHandle window;  // empty for a thread's quit message
  MessageId id = MessageId::kNull;
  std::uintptr_t wparam = 0;  // the exit code of kQuit
  std::intptr_t lparam = 0;
  CopyData copy_data;  // kCopyData only
};

// The window procedure: runs on the window's thread; its result goes back to the sender of a
// sent message (and is the result of DispatchWindowMessage for a posted one).
using WindowProc = std::intptr_t (*)(const Message& message);

// Fails with kExists when the class name is taken in this process, kInvalidArgument for an
// empty name or a null procedure.
Status RegisterWindowClass(std::string_view class_name, WindowProc procedure);

// The owner of a window: destroys it (DestroyWindow) when destroyed, unless it is already gone.
// Move-only; must be destroyed on the window's thread.
class Window {
 public:
  Window() = default;
  explicit Window(WindowHandle handle) : handle_(std::move(handle)) {}
  ~Window();
  Window(Window&& other) noexcept = default;
  Window& operator=(Window&& other) noexcept;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const WindowHandle& handle() const { return handle_; }

 private:
  WindowHandle handle_;
};

// Creates a hidden top-level window of a registered class on the calling thread; `user_data` is
// returned by WindowUserData. Fails with kNotFound for an unregistered class, kInvalidArgument
// for a title this backend cannot address, kAccessDenied when the object directory is refused.
Result<Window> CreateHiddenWindow(std::string_view class_name, std::string_view title,
                                  void* user_data = nullptr);

// The user data given at creation; null for a window of another process or one that is gone.
void* WindowUserData(const WindowHandle& window);

// The first live window, of any class and any process of this user, whose title equals `title`
// byte for byte. kNotFound when there is none. Which of several is first is unspecified.
Result<WindowHandle> FindWindowByTitle(std::string_view title);

// Sends copy-data and waits until the procedure has returned; gives its result. Fails with
// kTooLarge over kMaxCopyDataBytes, kNotFound when the window is gone (before or during the
// send), kAccessDenied when the window refused this sender.
Result<std::intptr_t> SendCopyData(const WindowHandle& window, std::uintptr_t tag,
                                   std::span<const std::byte> bytes);

// Sends a close request (WM_CLOSE) and waits until it has been handled; failures as above.
Result<std::intptr_t> SendClose(const WindowHandle& window);

// Queues a message for the window's thread. kNotFound when the window is gone.
Status PostWindowMessage(const WindowHandle& window, MessageId id, std::uintptr_t wparam = 0,
                         std::intptr_t lparam = 0);

// Queues a quit message with this exit code for the calling thread.
void PostQuitMessage(int exit_code);

enum class NextMessage { kMessage, kQuit, kError };

// Waits for the next posted message of the calling thread, serving sent messages meanwhile.
// kQuit leaves the exit code in message.wparam; kError means the wait itself failed (the loop
// may go on).
NextMessage GetNextMessage(Message& message);

// Keyboard translation (TranslateMessage); nothing to translate for a hidden window on POSIX.
void TranslateWindowMessage(const Message& message);

// Runs the procedure of message.window; 0 when it has none (a thread message) or is gone.
std::intptr_t DispatchWindowMessage(const Message& message);

// Close turns into DestroyWindow; everything else is ignored with result 0.
std::intptr_t DefaultWindowProc(const Message& message);

// Runs the procedure with kDestroy, then takes the window away. kNotFound when it is already
// gone, kAccessDenied from another thread than the window's.
Status DestroyWindow(const WindowHandle& window);

}  // namespace kz::platform
