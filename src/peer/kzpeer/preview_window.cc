/*
 * Runs a hidden window on a thread of its own and prints each preview notification that reaches it
 * as a copy-data message. Open starts the thread and waits until it reports, through the shared
 * State and its lock, whether the window exists. From then on the thread pumps messages into
 * PreviewProc. The destructor posts kUser, which PreviewProc turns into a quit, and then joins the
 * thread.
 */
#include "peer/kzpeer/preview_window.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "platform/status.h"
#include "platform/window.h"
#include "repair/preview_notification.h"

namespace kz::peer {

namespace {

constexpr std::string_view kPreviewTitle = "Kavroz_PreivewDialog";
constexpr std::string_view kPreviewClass = "KzPeer_PreviewDialog";

// The first byte is the lowest: an id starting 01 02 with the rest zero gives 0x0201, printed as
// 513. The shift is defined only while an id has at most 8 bytes.
std::uint64_t IdValue(const RequestId& id) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < id.size(); ++i)
    value |= static_cast<std::uint64_t>(std::to_integer<unsigned>(id[i])) << (8 * i);
  return value;
}

std::intptr_t PreviewProc(const platform::Message& message) {
  switch (message.id) {
    case platform::MessageId::kCopyData: {
      // The tag is checked before the bytes are decoded, so copy-data with another tag is ignored
      // and not reported as malformed.
      if (message.copy_data.tag != kPreviewNotifyTag) return 0;
      if (const auto notification = DecodePreviewNotification(message.copy_data.bytes)) {
        std::printf("notification: %s id=%llu\n", PreviewStateName(notification->state),
                    static_cast<unsigned long long>(IdValue(notification->requestId)));
      } else {
        std::printf("notification: malformed (%zu bytes)\n", message.copy_data.bytes.size());
      }
      // Stdout into a pipe or file is buffered in blocks; without the flush a reader would see the
      // line only much later.
      std::fflush(stdout);
      return 0;
    }
    case platform::MessageId::kUser:
      // The quit must be posted from the window's own thread, because it ends the message loop of
      // the thread that calls it.
      platform::PostQuitMessage(0);
      return 0;
    default:
      return platform::DefaultWindowProc(message);
  }
}

}  // namespace

struct PreviewWindow::State {
  std::mutex lock;
  std::condition_variable changed;
  bool opened = false;
  bool failed = false;
  std::string error;
  // Written once, before `opened` is set under the lock; Open has seen that flag before the
  // destructor reads the handle.
  platform::WindowHandle handle;
  std::thread thread;
};

std::unique_ptr<PreviewWindow> PreviewWindow::Open(std::string& error) {
  // kExists: registered by an earlier window of this process.
  const auto registered = platform::RegisterWindowClass(kPreviewClass, PreviewProc);
  if (!registered.ok() && registered.code() != platform::StatusCode::kExists) {
    error = "Cannot register the preview window class.";
    return nullptr;
  }
  auto state = std::make_shared<State>();
  state->thread = std::thread([state] {
    // The window belongs to the thread that creates it and serves it.
    auto window = platform::CreateHiddenWindow(kPreviewClass, kPreviewTitle);
    {
      std::lock_guard guard(state->lock);
      if (window.ok()) {
        state->handle = window->handle();
        state->opened = true;
      } else {
        state->failed = true;
        state->error = "Cannot open the preview window: " + window.status().context() + ".";
      }
    }
    state->changed.notify_all();
    if (!window.ok()) return;
    platform::Message message;
    for (;;) {
      const auto next = platform::GetNextMessage(message);
      if (next == platform::NextMessage::kQuit) break;
      if (next == platform::NextMessage::kMessage) platform::DispatchWindowMessage(message);
    }
  });
  std::unique_lock guard(state->lock);
  // The predicate also covers a thread that set its flag and notified before this wait began.
  state->changed.wait(guard, [&] { return state->opened || state->failed; });
  if (state->failed) {
    error = state->error;
    guard.unlock();
    // Destroying a std::thread that is still joinable terminates the process, so the failed path
    // joins too.
    state->thread.join();
    return nullptr;
  }
  guard.unlock();
  return std::unique_ptr<PreviewWindow>(new PreviewWindow(std::move(state)));
}

PreviewWindow::~PreviewWindow() {
  (void)platform::PostWindowMessage(state_->handle, platform::MessageId::kUser);
  state_->thread.join();
}

}  // namespace kz::peer
