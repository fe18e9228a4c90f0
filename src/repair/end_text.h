// The attribute text of a repair's end event: how long it took, how it ended and the image type,
// as the members of a JSON object, already escaped for the usage sender's quoted command-line
// argument (the reporter adds the braces).
#pragma once

#include <cstdint>
#include <string>

namespace kz {

enum class RepairResult {
  Failed,            // "failed": no analyzer could repair the image
  TwoTimesEnlarged,  // "2times_enlarged": a reduced-size picture, enlarged
  TwoTimesFailed,    // "2times_failed": a reduced-size picture whose enlargement failed
  OriginalSize,      // "original_size": repaired at full size
};

// Room for the text, terminator included; the text is held to it as in the fixed buffer it was
// first formed in.
inline constexpr std::size_t kEndTextCapacity = 260;

// Whole seconds between two 32-bit tick counts in milliseconds; the unsigned difference keeps a
// counter that wrapped in between right.
std::uint32_t ElapsedSeconds(std::uint32_t startTick, std::uint32_t nowTick);

// `"Elapsed":"<s>","Result":"<word>","Type":"<type>"` with `type` escaped as the contents of a
// JSON string (quote, backslash, control characters and lone surrogates), and then the whole
// text escaped for the sender's quoted command-line argument (every quote preceded by a
// backslash, backslashes before a quote doubled). So the sender's runtime hands it one argument
// whatever the type text holds, and with the reporter's braces it is one JSON object of exactly
// these three members. Ordinary types (".jpg") come out as `\"Type\":\".jpg\"`. The callers'
// type texts (an extension of at most 19 characters, a block's 8-character type) always fit; a
// longer one that would not fit is left out whole (an empty Type), never cut.
std::u16string FormatRepairEndText(RepairResult result, std::uint32_t startTick,
                                   std::uint32_t nowTick, const std::u16string& type);

}  // namespace kz
