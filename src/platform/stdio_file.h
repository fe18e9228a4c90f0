// For the backends only: File is a C runtime stream on every backend. The shared part
// (stdio_file.cc) reads, writes and closes; each backend supplies the two calls that differ: how a
// UTF-16 path is opened, and the 64-bit seek to the end.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/file.h"
#include "platform/status.h"

namespace kz::platform::stdio {

// The open stream, or the status of the failed open (errno mapped, or kInvalidArgument for a
// path that names no file, such as one with an embedded zero).
Result<std::FILE*> OpenStream(const std::u16string& path, FileMode mode);

// Seeks to the end and returns the position there.
Result<std::uint64_t> SeekToEnd(std::FILE* stream);

}  // namespace kz::platform::stdio
