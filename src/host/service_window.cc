// ServiceMain and ServiceWindowProc: start-up in a fixed order, the message loop and its two ways
// of ending, and the shutdown of the window thread.
#include "host/service_window.h"

#include <cstdio>

#include "host/channel_context.h"
#include "host/host_constants.h"
#include "host/path_requests.h"
#include "host/supervisor.h"
#include "platform/interrupt.h"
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

namespace {

// An interrupt (SIGTERM or SIGINT, Ctrl+C) ends the service as a close request does. The thread
// waits for as long as the process runs; the process ends without waiting for it.
void CloseOnInterrupt() {
  auto waiter = platform::Thread::Start([] {
    platform::WaitForInterrupt();
    (void)platform::SendClose(mainWindow);
    return 0u;
  });
  (void)waiter;
}

}  // namespace

int ServiceMain() {
  // Before any thread starts, so that every thread leaves the interrupts to the waiter.
  platform::CatchInterrupts();
  if (!platform::RegisterWindowClass(kWindowClassName, ServiceWindowProc).ok()) return 0;
  platform::SetErrorMode(kServiceErrorMode);

  // A mutex held by another instance still yields a handle: a second instance is not refused.
  auto presence = platform::NamedMutex::CreateOrOpen(kPresenceMutexName,
                                                     platform::InitialOwnership::kRequested);
  if (!presence.ok()) {
    // Its objects live in the per-user object folder; a refused folder refuses them all.
    std::fprintf(stderr, "KZImgRepair: cannot open the presence mutex: %s\n",
                 presence.status().context().c_str());
    return 0;
  }

  auto window = platform::CreateHiddenWindow(kWindowClassName, kWindowTitle);
  if (!window.ok()) {
    // Without its window nobody can reach the service: say why (a refused object folder, say).
    std::fprintf(stderr, "KZImgRepair: cannot create the service window: %s\n",
                 window.status().context().c_str());
    if (presence->owned()) (void)presence->Release();
    return 0;
  }
  // The supervisor posts its quit request to mainWindow, so it is stored before the start.
  mainWindow = window->handle();
  CloseOnInterrupt();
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
