// The system's process list, and starting a program by application path and command line.
//
// StartProcess contract:
// - The application path is used as given: no shell, no search of PATH or of other folders.
// - The command line is one text, split into arguments by the child's C runtime rules (see
//   SplitCommandLine); the first argument is the program name as that runtime takes it, so a
//   line that begins with a space gives an empty argv[0].
// - The child inherits the standard streams and the environment and nothing else; the current
//   folder is ours. POSIX: it starts with no signal blocked and every signal at its default
//   action, whatever the caller blocks or ignores.
// - Returns -1 when the program cannot be started, else the child's exit code read at once,
//   without waiting: kStillActive (259) while it runs, which is the normal case.
// - Children are never left as zombies, and nothing of the caller's signal handling is touched.
//   POSIX: every child still running after the start is handed to a detached waiter thread that
//   blocks in waitpid() on that one pid and ends with it. A per-child waiter, not a SIGCHLD
//   handler or a waitpid(-1) loop, so that children of other parts of the process are never
//   reaped from under them; if no thread can be made, the child joins a list that the next
//   StartProcess call reaps without blocking. A child killed by a signal has the exit code
//   128 + signal number, as shells report it.
// - Safe to call from several threads at once; calls made one after another start their
//   children in that order (each call returns only once its child runs the new program).
// Win32: CreateProcessW(application, writable copy of the line, no inheritance, no flags),
// GetExitCodeProcess, CloseHandle of the process and thread handles.
//
// Process list contract:
// - ListProcessNames gives the executable file name (no folder) of every process it can see,
//   in no particular order. It fails rather than leave out a process it could not read for
//   another reason than that process's end (no descriptors left, say). Comparing names is the
//   caller's concern (exact and case-sensitive where the service looks for its controlling
//   application).
// - POSIX: /proc/<pid>/comm. The kernel keeps only the first 15 bytes of a name there, so a name
//   of 15 bytes is replaced by the base name of /proc/<pid>/exe when that begins with it (the
//   link can be read for our own user's processes only). A process that renamed itself
//   (prctl PR_SET_NAME) is listed under its new name, as the kernel records it.
// - Win32: CreateToolhelp32Snapshot, Process32First/Next (szExeFile), CloseHandle.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"
#include "platform/thread.h"

namespace kz::platform {

std::int32_t StartProcess(const std::u16string& application, const std::u16string& commandLine);

// Splits a command line as the Windows C runtime does for argv (the universal runtime's rules):
// - argv[0], the program name, runs to the first space or tab outside double quotes; quotes in
//   it are dropped and backslashes are plain characters.
// - Other arguments are separated by runs of spaces and tabs outside double quotes.
// - 2n backslashes before a double quote give n backslashes, and the quote opens or closes a
//   quoted part; 2n+1 backslashes before it give n backslashes and a literal quote; backslashes
//   not followed by a quote are literal.
// - Inside a quoted part, two double quotes give one literal quote and the part stays open
//   (older runtimes, and CommandLineToArgvW, close it instead: "a\"b\"\" c" differs).
// - A line that ends inside quotes ends the last argument there. The line ends at a zero unit,
//   as a C string would.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The inverse of SplitCommandLine: a line that splits back into exactly `argv`. nullopt when
// no line does: an empty argv, a zero unit anywhere, or a quote in the program name (which the
// runtime drops there).
std::optional<std::u16string> JoinCommandLine(const std::vector<std::u16string>& argv);

// Runs a program and waits for it to end. argv[0] is searched on the search path (PATH) when it
// names no folder; the child inherits the standard streams and the environment. While it runs,
// the interrupts that CatchInterrupts took from this process are passed on to it (on Win32 a
// console interrupt reaches every process of the console by itself). Returns the child's exit
// code (128 + signal number when a signal ended it), or the Status of a program that could not
// be started. POSIX: posix_spawnp, waitpid. Win32: CreateProcessW(no application name, the
// joined line, the standard handles inherited), WaitForSingleObject, GetExitCodeProcess.
Result<int> RunAndWait(const std::vector<std::u16string>& argv);

// Renames this process as the process list shows it. POSIX: prctl(PR_SET_NAME), which keeps
// 15 bytes of the name. Win32: kUnsupported; there a process is listed under its executable's
// file name, so a program that must be listed under a name runs from a copy so named.
Status SetProcessName(std::string_view name);

Result<std::vector<std::string>> ListProcessNames();
// True when some process's executable file name equals `exactName` byte for byte.
bool IsProcessRunning(std::string_view exactName);

}  // namespace kz::platform
