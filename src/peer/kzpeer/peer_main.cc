// kzpeer: plays the controlling application of the KZImgRepair service, for tests, scripts and
// the demonstration. Every command prints plain sentences; errors go to standard error with a
// non-zero exit.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "peer/kzpeer/host_command.h"
#include "peer/kzpeer/memory_exchange.h"
#include "peer/kzpeer/peer_text.h"
#include "peer/kzpeer/preview_window.h"
#include "peer/kzpeer/service_link.h"
#include "platform/file.h"
#include "platform/interrupt.h"
#include "platform/text.h"
#include "platform/window.h"

namespace kz::peer {
namespace {

// Main hands data() to fputs, which needs a terminating null; that holds because the view covers a
// whole string literal, so it must not become a view of part of a text.
constexpr std::string_view kUsage =
    "Usage: kzpeer COMMAND [ARGS]\n"
    "\n"
    "Plays the controlling application (QXUI.exe) of the KZImgRepair service.\n"
    "\n"
    "  host [-- COMMAND...]   run as QXUI.exe, start KZImgRepair from the program folder, wait\n"
    "                         for its window, run COMMAND (or stay until interrupted), then\n"
    "                         close the service and wait until it has stopped\n"
    "  repair FILE            send one path request; print the published FullFileName and\n"
    "                         FullRepairedFileName; exit 0 when a repaired copy was published\n"
    "  memory FILE --kind N [--type TEXT] [--id N] -o OUT\n"
    "                         one in-memory exchange of FILE's bytes (kind 0 JPEG, 1 camera\n"
    "                         RAW, 2 GIF); print each preview notification and the reply, write\n"
    "                         the reply's image to OUT; exit 0 on a reply, 1 without one\n"
    "  preview                open the preview window and print notifications until interrupted\n"
    "  registry               print the two published values\n"
    "  close                  send the service window a close request\n"
    "\n"
    "  --help, --version      print this text or the version\n"
    "\n"
    "Exit codes: 0 success, 1 no repaired result, 2 error.\n";

// Returns the exit code for an error, so that a command can report and leave in one statement:
// return Error(...).
int Error(const std::string& sentence) {
  std::fprintf(stderr, "kzpeer: %s\n", sentence.c_str());
  return 2;
}

const char* kNotRunning =
    "The KZImgRepair service is not running (no window titled "
    "KZImgRepair_Wndname).";

// File names arrive in the system's ANSI code page (UTF-8 on POSIX), as the command after
// "host --" does; nullopt when the bytes are not valid there.
std::optional<std::u16string> FileNameArgument(const std::string& name) {
  return platform::AnsiToUtf16(name);
}

// Made absolute in UTF-16, which the standard library converts to the native form exactly.
std::u16string AbsolutePath(const std::u16string& file) {
  // When the path cannot be made absolute the result is empty and the name is used as given.
  // Repair sends this text and later compares it with the published one, so both uses must keep
  // the same form.
  std::error_code ignored;
  const auto absolute = std::filesystem::absolute(std::filesystem::path(file), ignored);
  return absolute.empty() ? file : absolute.u16string();
}

// Fills `bytes` with the whole file, or returns false with `error` set. The size is checked
// against the block's image area before anything is allocated, the same limit that
// ExchangeThroughBlock applies.
bool ReadWholeFile(const std::string& name, std::vector<std::byte>& bytes, std::string& error) {
  const auto path = FileNameArgument(name);
  if (!path) {
    error = "The file name " + name + " is not valid text of the system's code page.";
    return false;
  }
  auto file = platform::File::Open(*path, platform::FileMode::kReadBinary);
  if (!file.ok()) {
    error = "Cannot read " + name + ".";
    return false;
  }
  auto size = file->SizeBySeekingToEnd();
  if (!size.ok() || *size > kMemoryImageAreaSize) {
    error =
        size.ok() ? name + " is larger than the block's image area." : "Cannot read " + name + ".";
    return false;
  }
  // SizeBySeekingToEnd leaves the position at the end; reopen to read from the start.
  file = platform::File::Open(*path, platform::FileMode::kReadBinary);
  if (!file.ok()) {
    error = "Cannot read " + name + ".";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(*size));
  // A short read counts as a failure, for instance when the file has shrunk since its size was
  // taken; a truncated image is not sent.
  if (file->Read(bytes) != bytes.size()) {
    error = "Cannot read all of " + name + ".";
    return false;
  }
  return true;
}

bool WriteWholeFile(const std::string& name, std::span<const std::byte> bytes) {
  const auto path = FileNameArgument(name);
  if (!path) return false;
  auto file = platform::File::Open(*path, platform::FileMode::kWriteBinary);
  if (!file.ok()) return false;
  // The close has to succeed as well before the output counts as written.
  return file->Write(bytes).ok() && file->Close().ok();
}

// Sends one path request and then reads the result from the published values, not from a reply.
// Looking for the service comes before the checks of the name's text, so without a service that is
// what gets reported.
int Repair(const std::vector<std::string>& args) {
  if (args.size() != 1) return Error("repair takes one FILE.");
  const auto service = FindService();
  if (!service) return Error(kNotRunning);
  if (args[0].empty()) return Error("repair takes one FILE.");
  const auto name = FileNameArgument(args[0]);
  if (!name)
    return Error("The file name " + args[0] + " is not valid text of the system's code page.");
  const std::u16string path = AbsolutePath(*name);
  std::string error;
  if (!SendPathRequest(*service, path, error)) return Error(error);
  const auto values = ReadPublishedValues(error);
  if (!values) return Error(error);
  PrintPublishedValues(*values);
  // The published values are shared by all requests, so only an exact match with the path just
  // sent shows that they answer this one. They are printed before the check, so a mismatch still
  // shows what was found, with exit code 2.
  if (values->fullFileName != path)
    return Error("The published values belong to another request, not to " + args[0] + ".");
  return values->fullRepairedFileName.empty() ? 1 : 0;
}

// Accepts decimal text only when strtoll consumes all of it and the result lies within low and
// high, both included. With the 32-bit limits, "12x" fails because parsing stops at the x, and
// "3000000000" fails because it is above INT32_MAX. errno is cleared first, since strtoll sets it
// on overflow but does not reset it on success. `value` is written even when the result is false.
bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && errno == 0 && value >= low && value <= high;
}

int Memory(const std::vector<std::string>& args) {
  std::string file, out, kind, type, id = "0";
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool hasValue = i + 1 < args.size();
    // This check comes before the branches that read args[++i], so the index stays in range there.
    if ((arg == "--kind" || arg == "--type" || arg == "--id" || arg == "-o") && !hasValue)
      return Error(arg + " needs a value.");
    // An option takes the next argument as it stands, even one starting with a dash, and a
    // repeated option keeps its last value. A second FILE ends up in the last branch as an unknown
    // argument, because `file` is already filled.
    if (arg == "--kind")
      kind = args[++i];
    else if (arg == "--type")
      type = args[++i];
    else if (arg == "--id")
      id = args[++i];
    else if (arg == "-o")
      out = args[++i];
    else if (file.empty() && !arg.starts_with("-"))
      file = arg;
    else
      return Error("Unknown argument " + arg + ".");
  }
  if (file.empty() || kind.empty() || out.empty())
    return Error("memory needs FILE, --kind N and -o OUT.");
  MemoryRequest request;
  long long number = 0;
  if (!ParseNumber(kind, INT32_MIN, INT32_MAX, number))
    return Error("--kind takes a 32-bit integer.");
  request.imageKind = static_cast<std::int32_t>(number);
  // strtoull accepts a minus sign and wraps the number, so "-1" would become 18446744073709551615
  // if it were not refused here.
  if (id.starts_with("-")) return Error("--id takes an unsigned 64-bit integer.");
  char* end = nullptr;
  errno = 0;
  request.requestId = std::strtoull(id.c_str(), &end, 10);
  if (id.empty() || *end != '\0' || errno != 0)
    return Error("--id takes an unsigned 64-bit integer.");
  if (type.size() > 8) return Error("--type takes at most 8 characters.");
  request.typeText = type;

  std::string error;
  if (!ReadWholeFile(file, request.image, error)) return Error(error);
  if (!FindService()) return Error(kNotRunning);
  // The window has to be open before the exchange starts, so that notifications sent while the
  // repair runs find it.
  auto preview = PreviewWindow::Open(error);
  if (!preview) return Error(error);

  const ExchangeResult result = ExchangeThroughBlock(request);
  preview.reset();  // every notification of the exchange has been printed by now
  // A time-out prints the same "no-reply" line as an unanswered request but exits with 2 instead
  // of 1, so a script can tell them apart by the exit code.
  switch (result.outcome) {
    case ExchangeOutcome::kReply:
      std::printf("reply: kind=%d length=%lld repaired=1\n", result.reply.imageKind,
                  static_cast<long long>(result.reply.imageLength));
      std::fflush(stdout);
      if (!WriteWholeFile(out, result.replyImage)) return Error("Cannot write " + out + ".");
      return 0;
    case ExchangeOutcome::kNoReply:
      std::printf("no-reply\n");
      return 1;
    case ExchangeOutcome::kTimedOut:
      std::printf("no-reply\n");
      // Flushed before the error is written, so that the two lines keep their order when both
      // streams go to the same place.
      std::fflush(stdout);
      return Error(result.error);
    case ExchangeOutcome::kFailed:
      return Error(result.error);
  }
  return 2;
}

// The local `preview` keeps the window for as long as the wait for an interrupt lasts.
int Preview() {
  std::string error;
  auto preview = PreviewWindow::Open(error);
  if (!preview) return Error(error);
  std::fprintf(stderr, "kzpeer: preview window open; interrupt to close it\n");
  platform::WaitForInterrupt();
  return 0;
}

// Does not look for the service first, so it can also show values that remain after the service
// has ended.
int Registry() {
  std::string error;
  const auto values = ReadPublishedValues(error);
  if (!values) return Error(error);
  PrintPublishedValues(*values);
  return 0;
}

int Close() {
  const auto service = FindService();
  if (!service) return Error(kNotRunning);
  // The window can disappear between the lookup and this call, which is why a failure is reported
  // that way. Success means only that the request was sent; the `host` command is the one that
  // waits for the service to end.
  if (!platform::SendClose(*service).ok()) return Error("The service window went away first.");
  std::printf("close request sent\n");
  return 0;
}

int Main(int argc, char** argv) {
  // Before any thread exists, so that every thread leaves interrupts to the waits.
  platform::CatchInterrupts();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    // Usage that was asked for goes to standard output with exit code 0; with no command at all it
    // is an error, on standard error with exit code 2.
    std::fputs(kUsage.data(), args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") {
    std::puts("kzpeer (KZImgRepair) " KZ_VERSION);
    return 0;
  }
  // Copied, not referenced, because the erase that follows shifts the elements and would change
  // what args[0] holds.
  const std::string command = args[0];
  args.erase(args.begin());
  if (command == "host") {
    if (!args.empty() && args[0] != "--") return Error("host takes [-- COMMAND...].");
    // Drops the separator, so "host -- run x" passes on {run, x}. Both "host" and "host --" pass
    // an empty list, which makes HostService wait for an interrupt.
    if (!args.empty()) args.erase(args.begin());
    return HostService(args);
  }
  if (command == "repair") return Repair(args);
  if (command == "memory") return Memory(args);
  // The commands above check their own arguments; those below take none, so one test here serves
  // them all.
  if (!args.empty()) return Error(command + " takes no arguments.");
  if (command == "preview") return Preview();
  if (command == "registry") return Registry();
  if (command == "close") return Close();
  return Error("Unknown command " + command + "; see kzpeer --help.");
}

}  // namespace
}  // namespace kz::peer

int main(int argc, char** argv) {
  return kz::peer::Main(argc, argv);
}
