// Fuzz target: the header walkers and the start and end searches, each over the whole input,
// which is the buffer's exact size so that any read past it is caught.
#include <cstddef>
#include <cstdint>

#include "analyzers/jpeg_header.h"
#include "analyzers/jpeg_signatures.h"

namespace {

void ExpectSane(const kz::JpegHeaderInfo& info) {
  if (info.headerLength < 0 || info.width > 0xFFFF || info.height > 0xFFFF) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto remaining = static_cast<std::int64_t>(size);
  ExpectSane(kz::ParseJpegHeader(data, remaining));
  for (auto* walk : {kz::WalkJfifSegments, kz::WalkExifSegments, kz::WalkSegments}) {
    kz::JpegHeaderInfo info;
    walk(data, remaining, info);
    ExpectSane(info);
  }
  if (const auto start = kz::FindStartSignature(data, remaining)) {
    if (start->position < 0 || start->position + 4 > remaining) __builtin_trap();
  }
  if (const auto end = kz::FindEndOfImage(data, remaining)) {
    if (*end < 0 || *end + 2 > remaining || data[*end] != 0xFF || data[*end + 1] != 0xD9)
      __builtin_trap();
  }
  return 0;
}
