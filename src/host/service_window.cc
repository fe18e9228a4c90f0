// ServiceMain and ServiceWindowProc: start-up in a fixed order, the message loop and its two ways
// of ending, and the shutdown of the window thread.
#include "host/service_window.h"

#include "host/channel_context.h"
#include "host/host_constants.h"
#include "host/path_requests.h"
#include "host/supervisor.h"
#include "platform/named_mutex.h"
#include "platform/system.h"
#include "platform/thread.h"

namespace kz::host {

std::intptr_t ServiceWindowProc(const platform::Message& message) {
  switch (message.id) {
    case platform::MessageId::kDestroy:
      stopRequested = true;
      platform::PostQuitMessage(0);
      return 0;
    case platform::MessageId::kCopyData:
      HandlePathRequest(&message.copy_data);
      PublishPathResults();
      return 0;
    default:
      return platform::DefaultWindowProc(message);
  }
}

int ServiceMain() {
  if (!platform::RegisterWindowClass(kWindowClassName, ServiceWindowProc).ok()) return 0;
  platform::SetErrorMode(kServiceErrorMode);

  // A mutex held by another instance still yields a handle: a second instance is not refused.
  auto presence = platform::NamedMutex::CreateOrOpen(kPresenceMutexName,
                                                     platform::InitialOwnership::kRequested);
  if (!presence.ok()) return 0;

  auto window = platform::CreateHiddenWindow(kWindowClassName, kWindowTitle);
  if (!window.ok()) {
    if (presence->owned()) (void)presence->Release();
    return 0;
  }
  // The supervisor posts its quit request to mainWindow, so it is stored before the start.
  mainWindow = window->handle();
  auto supervisor = platform::Thread::Start(SupervisorThread);

  platform::Message message;
  platform::NextMessage next = platform::GetNextMessage(message);
  while (next != platform::NextMessage::kQuit) {
    // A message that arrives once a stop was requested ends the loop undispatched.
    if (stopRequested) break;
    if (next == platform::NextMessage::kMessage) {
      platform::TranslateWindowMessage(message);
      platform::DispatchWindowMessage(message);
    }
    next = platform::GetNextMessage(message);
  }

  if (supervisor.ok()) supervisor->Wait();
  if (presence->owned()) (void)presence->Release();
  (void)platform::DestroyWindow(window->handle());
  // Both quit requests the service issues carry 0; a message posted by anyone else must not
  // turn into the exit code, so every way out ends with 0.
  return 0;
}

}  // namespace kz::host
