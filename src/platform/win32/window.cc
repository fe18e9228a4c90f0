// Hidden windows on Win32: the port's calls are the Win32 window calls themselves. Every class
// registered here has one Win32 procedure, WindowTrampoline, which finds the window's state
// through its user data (GWLP_USERDATA) and calls the port procedure of its class. Messages that
// arrive before the state is attached (those of CreateWindowExA) get DefWindowProcA.
#include "platform/window.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win32/win32_status.h"

namespace kz::platform {

// Names a window without owning it: freeing the last handle leaves the window alive. Destroying it
// is the business of Window and DestroyWindow.
struct WindowHandle::Impl {
  HWND hwnd = nullptr;
};

// Two handles made separately by HandleOf have different Impl objects for the same window, so the
// HWNDs decide. Two empty handles are equal by the first test; after it, a null means that just
// one side is empty.
bool operator==(const WindowHandle& a, const WindowHandle& b) {
  if (a.impl_ == b.impl_) return true;
  if (!a.impl_ || !b.impl_) return false;
  return a.impl_->hwnd == b.impl_->hwnd;
}

namespace {

// Made by CreateHiddenWindow and then owned by the Win32 window itself through its user data;
// WindowTrampoline frees it at WM_NCDESTROY.
struct WindowState {
  WindowProc procedure = nullptr;
  void* user_data = nullptr;
  WindowHandle handle;
};

// The port procedure for each class name. Entries are added by RegisterWindowClass and not
// removed, and CreateHiddenWindow copies the procedure into the window's state, so handling a
// message needs no lock.
struct ClassTable {
  std::mutex mu;
  std::map<std::string, WindowProc, std::less<>> procedures;  // guarded by mu
};

ClassTable& Classes() {
  static ClassTable* table = new ClassTable;  // never destroyed: windows may outlive statics
  return *table;
}

HWND Hwnd(const WindowHandle& window) {
  return window.empty() ? nullptr : window.impl()->hwnd;
}

WindowHandle HandleOf(HWND hwnd) {
  auto impl = std::make_shared<WindowHandle::Impl>();
  impl->hwnd = hwnd;
  return WindowHandle(std::move(impl));
}

// Declared early because StateOf recognises our windows by this address.
LRESULT CALLBACK WindowTrampoline(HWND hwnd, UINT id, WPARAM wparam, LPARAM lparam);

// The state of a live window of this process made by CreateHiddenWindow; null for any other.
// The user data of another process's window is an address in that process, so it is never read.
WindowState* StateOf(HWND hwnd) {
  // The process and class tests must pass before the user data may be taken for a pointer. The A
  // form of the class query matches RegisterClassExA; the W form could return a conversion handle
  // instead of the address. The result is still null for our own window before its state is
  // attached and after WM_NCDESTROY.
  DWORD process = 0;
  if (hwnd == nullptr || GetWindowThreadProcessId(hwnd, &process) == 0 ||
      process != GetCurrentProcessId() ||
      GetClassLongPtrA(hwnd, GCLP_WNDPROC) != reinterpret_cast<ULONG_PTR>(&WindowTrampoline))
    return nullptr;
  return reinterpret_cast<WindowState*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
}

// For WM_COPYDATA the bytes are a view of the sender's data, not a copy. They are valid only while
// the message is being handled, so a procedure that wants to keep them must copy them.
Message ToMessage(const WindowHandle& window, UINT id, WPARAM wparam, LPARAM lparam) {
  Message message;
  message.window = window;
  message.id = static_cast<MessageId>(id);
  message.wparam = static_cast<std::uintptr_t>(wparam);
  message.lparam = static_cast<std::intptr_t>(lparam);
  if (id == WM_COPYDATA && lparam != 0) {
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    message.copy_data.tag = static_cast<std::uintptr_t>(data->dwData);
    if (data->lpData != nullptr)
      message.copy_data.bytes = {static_cast<const std::byte*>(data->lpData), data->cbData};
  }
  return message;
}

LRESULT CALLBACK WindowTrampoline(HWND hwnd, UINT id, WPARAM wparam, LPARAM lparam) {
  WindowState* state = StateOf(hwnd);
  if (state == nullptr) return DefWindowProcA(hwnd, id, wparam, lparam);
  // The message holds its own copy of the handle: the procedure may destroy the window, and
  // with it the state, before it returns.
  const Message message = ToMessage(state->handle, id, wparam, lparam);
  // If the procedure destroys the window, a nested call of this function handles WM_NCDESTROY and
  // deletes the state. After this line, state may therefore be used only when id is WM_NCDESTROY
  // itself.
  const std::intptr_t result = state->procedure(message);
  if (id == WM_NCDESTROY) {
    // Cleared before the delete, so that a later StateOf finds null and not a freed address.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
    delete state;
  }
  return static_cast<LRESULT>(result);
}

// The time and cursor position of the MSG are left zero.
MSG ToMsg(const Message& message) {
  MSG msg{};
  msg.hwnd = Hwnd(message.window);
  msg.message = static_cast<UINT>(message.id);
  msg.wParam = static_cast<WPARAM>(message.wparam);
  msg.lParam = static_cast<LPARAM>(message.lparam);
  return msg;
}

// A window that is gone gives thread id 0, which matches no running thread, so the answer is
// false.
bool OnThisThread(HWND hwnd) {
  return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId();
}

// Returns only after the receiving procedure has answered; on the window's own thread that
// procedure is called directly.
Result<std::intptr_t> Send(const WindowHandle& window, UINT id, WPARAM wparam, LPARAM lparam) {
  const HWND hwnd = Hwnd(window);
  if (hwnd == nullptr) return Status(StatusCode::kInvalidArgument, "send: no window");
  if (!IsWindow(hwnd)) return Status(StatusCode::kNotFound, "send: window gone");
  const bool own_thread = OnThisThread(hwnd);
  // Cleared so that an error left by some earlier call is not taken for a failed send.
  SetLastError(ERROR_SUCCESS);
  const LRESULT result = SendMessageA(hwnd, id, wparam, lparam);
  // A procedure's 0 and a failed send look alike; only the sender's last error tells them
  // apart, and on the window's own thread that error is the procedure's own business.
  if (result == 0 && !own_thread) {
    const DWORD error = GetLastError();
    if (error == ERROR_INVALID_WINDOW_HANDLE)
      return Status(StatusCode::kNotFound, "send: window gone");
    if (error == ERROR_ACCESS_DENIED)  // a window of higher integrity refuses our messages
      return Status(StatusCode::kAccessDenied, "send: refused");
  }
  return static_cast<std::intptr_t>(result);
}

}  // namespace

// The lock is held from the duplicate test to the insertion, so two threads cannot both register a
// name, and a name found in the table is already known to Windows.
Status RegisterWindowClass(std::string_view class_name, WindowProc procedure) {
  if (class_name.empty() || procedure == nullptr)
    return Status(StatusCode::kInvalidArgument, "register class");
  const std::string name(class_name);
  ClassTable& classes = Classes();
  std::lock_guard lock(classes.mu);
  if (classes.procedures.contains(name))
    return Status(StatusCode::kExists, "register class " + name);
  WNDCLASSEXA window_class{};
  window_class.cbSize = sizeof window_class;
  window_class.style = CS_HREDRAW | CS_VREDRAW;
  window_class.lpfnWndProc = WindowTrampoline;
  window_class.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
  window_class.hIconSm = LoadIconA(nullptr, IDI_APPLICATION);
  window_class.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  window_class.lpszClassName = name.c_str();
  if (RegisterClassExA(&window_class) == 0) {
    // Win32 class names ignore case but the table does not: after Foo, the name foo passes the
    // table test and is refused here. The general mapping has no case for this error and would
    // give kIo.
    if (GetLastError() == ERROR_CLASS_ALREADY_EXISTS)
      return Status(StatusCode::kExists, "RegisterClassExA " + name);
    return win32::FromWin32Error("RegisterClassExA " + name);
  }
  // Added only after success, so a failed registration leaves no entry and can be tried again.
  classes.procedures.emplace(name, procedure);
  return Status::Ok();
}

// The state stays with the unique_ptr until the window exists, so the early returns free it. The
// port procedure does not see the messages sent during creation, only those after the state is
// attached.
Result<Window> CreateHiddenWindow(std::string_view class_name, std::string_view title,
                                  void* user_data) {
  auto state = std::make_unique<WindowState>();
  const std::string name(class_name);
  {
    // The lock covers just the lookup; the mutex is not recursive, and the window calls below can
    // run procedures that use the table themselves.
    ClassTable& classes = Classes();
    std::lock_guard lock(classes.mu);
    const auto it = classes.procedures.find(name);
    if (it == classes.procedures.end())
      return Status(StatusCode::kNotFound, "window class " + name);
    state->procedure = it->second;
  }
  state->user_data = user_data;
  const std::string text(title);
  const HWND hwnd = CreateWindowExA(0, name.c_str(), text.c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 0, 0,
                                    nullptr, nullptr, nullptr, nullptr);
  if (hwnd == nullptr) return win32::FromWin32Error("CreateWindowExA " + text);
  state->handle = HandleOf(hwnd);
  // Built before the state is released, because the state belongs to the window from then on.
  Window window(state->handle);
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state.release()));
  ShowWindow(hwnd, SW_HIDE);
  UpdateWindow(hwnd);
  return window;
}

// Null can mean that the window was given no user data, that it is gone, or that it was not made
// here.
void* WindowUserData(const WindowHandle& window) {
  const WindowState* state = StateOf(Hwnd(window));
  return state != nullptr ? state->user_data : nullptr;
}

// WM_NCDESTROY is handled inside the Win32 call, so the window's state is already freed when this
// returns success.
Status DestroyWindow(const WindowHandle& window) {
  const HWND hwnd = Hwnd(window);
  if (hwnd == nullptr || !IsWindow(hwnd))
    return Status(StatusCode::kNotFound, "destroy window: gone");
  // Win32 lets only the creating thread destroy a window; testing first gives a definite
  // kAccessDenied.
  if (!OnThisThread(hwnd))
    return Status(StatusCode::kAccessDenied, "destroy window: another thread's");
  if (!::DestroyWindow(hwnd)) return win32::FromWin32Error("DestroyWindow");
  return Status::Ok();
}

// The result is dropped as a destructor cannot report it. Destroy a Window on the thread that
// created it: from another thread DestroyWindow refuses and the window stays.
Window::~Window() {
  if (!handle_.empty() && IsWindow(Hwnd(handle_))) (void)DestroyWindow(handle_);
}

Window& Window::operator=(Window&& other) noexcept {
  if (this != &other) {
    // The window held so far is destroyed first, or nothing would own it after the assignment.
    if (!handle_.empty() && IsWindow(Hwnd(handle_))) (void)DestroyWindow(handle_);
    handle_ = std::move(other.handle_);
    // Emptied explicitly, so that the destructor of other cannot destroy the window that has moved
    // here.
    other.handle_ = WindowHandle();
  }
  return *this;
}

// The handle found does not own the window, which may belong to another process and vanish at any
// time.
Result<WindowHandle> FindWindowByTitle(std::string_view title) {
  const std::string text(title);
  // FindWindowA compares titles without regard to case; the port finds only the exact title,
  // so the candidates are walked and each one's text compared byte for byte.
  std::vector<char> buffer(text.size() + 2);
  HWND candidate = FindWindowA(nullptr, text.c_str());
  while (candidate != nullptr) {
    // One spare byte is for the terminator, the other exposes a longer title. For a title of 3
    // bytes the buffer has 5 and can return 4 characters, so a longer text is not cut down to a
    // match.
    const int length = GetWindowTextA(candidate, buffer.data(), static_cast<int>(buffer.size()));
    if (length >= 0 && std::string_view(buffer.data(), static_cast<std::size_t>(length)) == title)
      return HandleOf(candidate);
    candidate = FindWindowExA(nullptr, candidate, nullptr, text.c_str());
  }
  return Status(StatusCode::kNotFound, "no window of that title");
}

// The structure can live on the stack because Send does not return before the receiver is done
// with it.
Result<std::intptr_t> SendCopyData(const WindowHandle& window, std::uintptr_t tag,
                                   std::span<const std::byte> bytes) {
  if (bytes.size() > kMaxCopyDataBytes) return Status(StatusCode::kTooLarge, "send: payload");
  COPYDATASTRUCT data{};
  data.dwData = static_cast<ULONG_PTR>(tag);
  data.cbData = static_cast<DWORD>(bytes.size());
  data.lpData = bytes.empty() ? nullptr : const_cast<std::byte*>(bytes.data());
  return Send(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
}

Result<std::intptr_t> SendClose(const WindowHandle& window) {
  return Send(window, WM_CLOSE, 0, 0);
}

// Success means only that the message was queued, not that it was handled.
Status PostWindowMessage(const WindowHandle& window, MessageId id, std::uintptr_t wparam,
                         std::intptr_t lparam) {
  const HWND hwnd = Hwnd(window);
  // PostMessageA with a null window would not fail; it would post to the calling thread's own
  // queue.
  if (hwnd == nullptr) return Status(StatusCode::kInvalidArgument, "post: no window");
  if (!PostMessageA(hwnd, static_cast<UINT>(id), static_cast<WPARAM>(wparam),
                    static_cast<LPARAM>(lparam))) {
    if (GetLastError() == ERROR_INVALID_WINDOW_HANDLE)
      return Status(StatusCode::kNotFound, "post: window gone");
    return win32::FromWin32Error("PostMessageA");
  }
  return Status::Ok();
}

// The leading :: selects the Win32 function; without it this function would call itself forever.
// GetNextMessage on the same thread later reports kQuit.
void PostQuitMessage(int exit_code) {
  ::PostQuitMessage(exit_code);
}

// Blocks until a message arrives. On kQuit the message is filled in too, with the exit code in
// wparam; on kError it is left unchanged.
NextMessage GetNextMessage(Message& message) {
  MSG msg{};
  const BOOL got = GetMessageA(&msg, nullptr, 0, 0);
  // The BOOL has three outcomes: -1 is an error and must not be taken for a message.
  if (got == -1) return NextMessage::kError;
  const WindowState* state = StateOf(msg.hwnd);
  const WindowHandle window = msg.hwnd == nullptr ? WindowHandle()
                              : state != nullptr  ? state->handle
                                                  : HandleOf(msg.hwnd);
  message = ToMessage(window, msg.message, msg.wParam, msg.lParam);
  return got == 0 ? NextMessage::kQuit : NextMessage::kMessage;
}

// Call it before dispatching: for a key press, TranslateMessage posts a character message, which a
// later GetNextMessage returns.
void TranslateWindowMessage(const Message& message) {
  const MSG msg = ToMsg(message);
  TranslateMessage(&msg);
}

std::intptr_t DispatchWindowMessage(const Message& message) {
  // Messages posted to the thread, and the quit message, have no window and so no procedure to
  // call.
  if (message.window.empty()) return 0;
  const MSG msg = ToMsg(message);
  return static_cast<std::intptr_t>(DispatchMessageA(&msg));
}

// For messages that a port procedure does not handle itself. The default for WM_CLOSE destroys the
// window, so a procedure that swallows it keeps the window open after SendClose.
std::intptr_t DefaultWindowProc(const Message& message) {
  return static_cast<std::intptr_t>(
      DefWindowProcA(Hwnd(message.window), static_cast<UINT>(message.id),
                     static_cast<WPARAM>(message.wparam), static_cast<LPARAM>(message.lparam)));
}

}  // namespace kz::platform
