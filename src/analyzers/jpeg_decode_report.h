// The decode test with its reason: the same policy as DecodeFails (every warning is damage), and
// the library's text for the first warning or error, for people reading a batch listing. It can
// also read its bytes from a stream, for files larger than an analyzer buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kz {

// Bytes handed to the decoder in pieces. Fill returns how many it wrote (0 at the end or on an
// error) and must not throw: it is called from inside the library's C frames.
class JpegByteSource {
 public:
  virtual ~JpegByteSource() = default;
  virtual std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) noexcept = 0;
};

enum class JpegDecodeOutcome {
  kClean,
  kFailed,
  // The picture needs more decoder memory than a check may take (kDecodeMemoryLimit): no verdict.
  kTooLarge,
};

struct JpegDecodeReport {
  JpegDecodeOutcome outcome = JpegDecodeOutcome::kClean;
  std::string firstMessage;  // empty when clean
};

// Decoder memory one check may take; a batch runs one check per core.
inline constexpr std::size_t kDecodeMemoryLimit = std::size_t{512} << 20;

JpegDecodeReport DecodeWithReport(const std::uint8_t* data, std::size_t size);
JpegDecodeReport DecodeWithReport(JpegByteSource& source);

}  // namespace kz
