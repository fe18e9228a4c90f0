#include "peer/kzpeer/host_command.h"

#include <chrono>
#include <cstdio>
#include <optional>

#include "host/host_constants.h"
#include "peer/kzpeer/peer_text.h"
#include "peer/kzpeer/service_link.h"
#include "platform/interrupt.h"
#include "platform/named_mutex.h"
#include "platform/process.h"
#include "platform/system.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/window.h"

namespace kz::peer {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kStartWait{10'000};
constexpr milliseconds kPoll{20};
// After a close request the service ends at its watchdog's next poll; its teardown may then
// wait for an abandoned repair for up to the longest repair wait.
constexpr milliseconds kStopWait =
    host::WATCHDOG_PERIOD_MS + host::MEMORY_REPAIR_TIMEOUT_MS + milliseconds(3000);

int Fail(const std::string& sentence) {
  std::fprintf(stderr, "kzpeer: %s\n", sentence.c_str());
  return 2;
}

bool WaitForService(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (FindService()) return true;
    platform::SleepFor(kPoll);
  }
  return false;
}

// The service holds its presence mutex until its message loop has ended; taking it shows that
// the service is gone.
bool WaitForServiceEnd(milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    auto presence = platform::NamedMutex::CreateOrOpen(host::kPresenceMutexName,
                                                       platform::InitialOwnership::kRequested);
    if (presence.ok() && presence->owned()) return true;
    platform::SleepFor(kPoll);
  }
  return false;
}

// Renames this process where the system allows it; elsewhere it must already run from a file
// of that name.
bool TakeControllingProcessName() {
  const platform::Status renamed = platform::SetProcessName(host::kControllingProcessName);
  if (renamed.ok()) return true;
  return renamed.code() == platform::StatusCode::kUnsupported &&
         platform::ProgramFileName() == platform::Utf8ToUtf16(host::kControllingProcessName);
}

// The arguments as this process received them, in the system's ANSI text.
std::optional<std::vector<std::u16string>> CommandArguments(
    const std::vector<std::string>& command) {
  std::vector<std::u16string> argv;
  for (const auto& arg : command) {
    auto text = platform::AnsiToUtf16(arg);
    if (!text) return std::nullopt;
    argv.push_back(std::move(*text));
  }
  return argv;
}

}  // namespace

int HostService(const std::vector<std::string>& command) {
  if (!TakeControllingProcessName())
    return Fail(
        "Cannot take the process name QXUI.exe; where a process is listed under its file name, "
        "run kzpeer host from its copy QXUI.exe in the program folder.");
  if (FindService())
    return Fail(
        "A KZImgRepair service is already running for this user; close it first "
        "(kzpeer close).");

  const std::u16string folder = platform::ProgramFolder();
  if (folder.empty()) return Fail("Cannot find the program folder.");
  const std::u16string service =
      folder + u"KZImgRepair" + std::u16string(platform::ExecutableSuffix());
  const std::int32_t started = platform::StartProcess(service, u"\"" + service + u"\"");
  if (started == -1) return Fail("Cannot start " + ToDisplay(service) + ".");
  if (started != static_cast<std::int32_t>(platform::kStillActive))
    return Fail("KZImgRepair ended at once (exit code " + std::to_string(started) + ").");
  if (!WaitForService(kStartWait))
    return Fail("KZImgRepair did not open its window within " + std::to_string(kStartWait.count()) +
                " ms.");
  std::fprintf(stderr, "kzpeer: hosting KZImgRepair as QXUI.exe\n");

  int exitCode = 0;
  if (command.empty()) {
    platform::WaitForInterrupt();
  } else {
    const auto argv = CommandArguments(command);
    const auto ran = argv ? platform::RunAndWait(*argv)
                          : platform::Result<int>(platform::Status(
                                platform::StatusCode::kInvalidArgument, "command text"));
    if (ran.ok()) {
      exitCode = ran.value();
    } else {
      std::fprintf(stderr, "kzpeer: Cannot run %s.\n", command[0].c_str());
      exitCode = 2;
    }
  }

  if (const auto window = FindService()) (void)platform::SendClose(*window);
  if (!WaitForServiceEnd(kStopWait))
    return Fail("KZImgRepair did not stop within " + std::to_string(kStopWait.count()) + " ms.");
  return exitCode;
}

}  // namespace kz::peer
