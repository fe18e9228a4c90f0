// What a sender and a window's socket say to each other. One SOCK_SEQPACKET message per frame,
// so a frame arrives whole or not at all, and its length is known before it is read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window.h"

namespace kz::platform::posix::wire {

inline constexpr std::uint32_t kFrameMagic = 0x3157'5A4B;  // "KZW1"
inline constexpr std::uint32_t kReplyMagic = 0x3152'5A4B;  // "KZR1"

struct FrameHeader {
  std::uint32_t magic = kFrameMagic;
  std::uint32_t message = 0;  // MessageId: kCopyData or kClose
  std::uint64_t tag = 0;
  std::uint64_t wparam = 0;
  std::uint64_t length = 0;  // payload bytes after the header
};
static_assert(sizeof(FrameHeader) == 32);

inline constexpr std::size_t kMaxFrameBytes = sizeof(FrameHeader) + kMaxCopyDataBytes;

enum class Outcome : std::uint32_t {
  kHandled = 0,      // result holds the procedure's result
  kRefusedPeer = 1,  // the sender's uid is not the window's
  kTooLarge = 2,     // over kMaxFrameBytes; dropped unread
  kMalformed = 3,    // not a frame of ours
};

struct Reply {
  std::uint32_t magic = kReplyMagic;
  Outcome outcome = Outcome::kHandled;
  std::int64_t result = 0;
};
static_assert(sizeof(Reply) == 16);

// Windows of one title share the folder "window.<escaped title>" in the object directory; each
// window's socket in it is "<pid>.<sequence>", so a name is never in use twice at once.
inline constexpr std::string_view kTitleFolderPrefix = "window.";
inline constexpr std::size_t kMaxFolderName = 255;

// Letters, digits, '.', '_' and '-' stay; every other byte becomes %XX. nullopt when the
// folder name would not fit a file name.
std::optional<std::string> TitleFolder(std::string_view title);

}  // namespace kz::platform::posix::wire
