// The JPEG repair: finds the intact JPEG streams embedded in damaged bytes and picks one.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "analyzers/jpeg_decode.h"
#include "analyzers/jpeg_header.h"
#include "analyzers/jpeg_signatures.h"
#include "analyzers/jpg_analyzer.h"

namespace kz {
namespace {

// Searches damaged bytes for complete JPEG streams and copies one of them out. CollectCandidates
// repeats four steps: find a start signature, walk that header, find the end marker behind it,
// test-decode the range. RepairData sorts the streams that passed by length, picks one and clears
// enlargeFlag when that one is already large. Candidates are kept as offsets into the input, so
// picture bytes are copied once, at the end.
constexpr std::int64_t kSearchStart = 10;  // the damaged picture's own start is no candidate
constexpr std::int64_t kSmallestImage = 100;
constexpr int MAX_CANDIDATES = 60;
constexpr std::int64_t QUICK_SEARCH_BYTES = 0x200000;
constexpr std::int64_t kLargeFileLength = 102400;

// Both sides must reach their minimum: 1920x1080 is large, 1280x720 is not. A header without a
// frame leaves 0x0, which is not large.
bool IsLargePicture(const JpegHeaderInfo& info) {
  return info.width >= 960 && info.height >= 920;
}

// Candidates that passed the decode test, in the order found.
std::vector<JpegHeaderInfo> CollectCandidates(const std::uint8_t* data, std::int64_t length,
                                              int limit) {
  std::vector<JpegHeaderInfo> found;
  if (length < kSmallestImage) return found;
  std::int64_t position = kSearchStart;
  int examined = 0;
  while (true) {
    const auto match = FindStartSignature(data + position, length - position);
    if (!match) break;
    const std::int64_t offset = position + match->position;
    const std::int64_t remaining = length - offset;
    const std::uint8_t* const candidate = data + offset;
    JpegHeaderInfo info = ParseJpegHeader(candidate, remaining);
    // A walk that stopped past the data would make the count for the next search negative, so the
    // whole search ends here.
    if (info.headerLength > remaining) break;
    const auto end = FindEndOfImage(candidate + info.headerLength, remaining - info.headerLength);
    if (!end) break;
    info.offset = offset;
    // The end position counts from the end of the header, and 2 adds the marker: a 600-byte header
    // with FF D9 found at 4000 gives 4602 bytes.
    info.length = info.headerLength + *end + 2;
    const std::int64_t next = offset + info.length;
    try {
      if (!DecodeFails(candidate, static_cast<std::uint32_t>(info.length))) found.push_back(info);
    } catch (const std::bad_alloc&) {
      // Memory ran out while recording this candidate: it is dropped, the search goes on.
    }
    if (next >= length) break;
    // Counts candidates whose end was found, decodable or not. With a limit of 1, a first
    // candidate that fails the test leaves the result empty.
    if (++examined >= limit) break;
    position = next;
  }
  return found;
}

}  // namespace

bool CJPGAnalyzer::RepairData(const std::uint8_t* data, std::int64_t length, std::uint8_t* output,
                              std::int64_t* outputSize, std::int32_t* enlargeFlag,
                              std::int32_t fullSearch) {
  if (data == nullptr || output == nullptr || outputSize == nullptr || enlargeFlag == nullptr)
    return false;
  int limit = MAX_CANDIDATES;
  if (fullSearch == 0) {
    limit = 1;
    length = std::min(length, QUICK_SEARCH_BYTES);
  }
  std::vector<JpegHeaderInfo> candidates = CollectCandidates(data, length, limit);
  if (candidates.empty()) return false;
  // Ascending length; equally long ones stay in the order found.
  std::stable_sort(
      candidates.begin(), candidates.end(),
      [](const JpegHeaderInfo& a, const JpegHeaderInfo& b) { return a.length < b.length; });

  const JpegHeaderInfo* chosen = nullptr;
  if (candidates.size() == 1) {
    chosen = &candidates.front();
    *enlargeFlag = 1;
    if (IsLargePicture(*chosen) || chosen->length >= kLargeFileLength) *enlargeFlag = 0;
  } else {
    // The order is ascending, so this takes the shortest large picture; without one, the longest
    // candidate is taken below.
    for (const JpegHeaderInfo& candidate : candidates) {
      if (IsLargePicture(candidate)) {
        chosen = &candidate;
        *enlargeFlag = 0;
        break;
      }
    }
    if (chosen == nullptr) chosen = &candidates.back();
    if (chosen->length >= kLargeFileLength) *enlargeFlag = 0;
  }

  // outputSize holds the capacity on entry, and the stream must be strictly shorter than it. On
  // this failure it stays unchanged.
  if (chosen->length >= *outputSize) return false;
  std::memcpy(output, data + chosen->offset, static_cast<std::size_t>(chosen->length));
  *outputSize = chosen->length;
  return true;
}

}  // namespace kz
