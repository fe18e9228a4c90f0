// Facts about the running program and the clock: where the executable lies, a millisecond tick
// count, sleeping, and the error mode.
//
// Common contract:
// - ProgramFolder() is the folder of the running executable with a trailing native separator
//   (PathSeparator()), or an empty text when the executable's full path cannot be obtained.
//   It is never a shortened or partial path: a folder formed from a cut path could name
//   another folder than the program's own.
// - TickCount() counts milliseconds since an arbitrary start and wraps at 2^32, as the
//   Win32 tick count does; compare two readings by unsigned subtraction.
// Win32: GetModuleFileNameW/A of the own module (a path that does not fit the buffer counts as
// not obtained), GetTickCount, Sleep, SetErrorMode.
// POSIX: /proc/self/exe; CLOCK_MONOTONIC in ms truncated to 32 bits; SetErrorMode does
// nothing (there are no system error boxes to suppress).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace kz::platform {

// Folder of the running executable with its trailing separator; empty when unknown.
std::u16string ProgramFolder();
// The same folder as ANSI text (UTF-8 on POSIX); empty when unknown or not representable.
std::string ProgramFolderAnsi();
// The native path separator: '/' on POSIX, '\\' on Win32.
char16_t PathSeparator();
// The running executable's file name without its folder; empty when unknown.
std::u16string ProgramFileName();
// What the file name of an executable ends with: empty on POSIX, ".exe" on Win32.
std::u16string_view ExecutableSuffix();

std::uint32_t TickCount();
void SetErrorMode(std::uint32_t mode);
// Sleeps at least the given time (a signal does not cut it short).
void SleepFor(std::chrono::milliseconds duration);

}  // namespace kz::platform
