/*
 * Gives one file its verdict, using analyzers and a buffer that belong to a single CheckWorker.
 * Check classifies the path, and CheckImage sends a JPEG beyond the service's limit to a streaming
 * decode and reads other JPEGs and GIFs into buffer_ for CheckJpeg or CheckGif. length_ says how
 * much of buffer_ belongs to the current file, and Data() exposes just that part until the next
 * Check. The GIF analyzer reports blocks to recorder_, which has to be reset before each walk.
 */
#include "cli/file_check.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "analyzers/analyzer_registry.h"
#include "analyzers/jpeg_decode_report.h"
#include "cli/deep_check.h"
#include "platform/file.h"

namespace kz::cli {
namespace {

// The largest GIF read whole although beyond the service's limit: the block walk needs the
// file in memory, and one worker per core may hold one.
constexpr std::uint64_t kLargestGif = std::uint64_t{1} << 30;

// Feeds the streaming decode from an open file whose first bytes were already read, so they are
// replayed before reading goes on. It borrows both the file and those bytes, which must outlive
// it.
class FileBytes final : public JpegByteSource {
 public:
  FileBytes(platform::File& file, std::span<const std::uint8_t> first)
      : file_(file), first_(first) {}
  std::size_t Fill(std::uint8_t* buffer, std::size_t capacity) noexcept override {
    if (!first_.empty()) {
      // A call returns either replayed bytes or file bytes, not a mix. With 10 bytes held and room
      // for 4,096 the first call returns 10, and the next one reads from the file.
      const std::size_t count = std::min(capacity, first_.size());
      std::memcpy(buffer, first_.data(), count);
      first_ = first_.subspan(count);
      return count;
    }
    return file_.Read(std::span(reinterpret_cast<std::byte*>(buffer), capacity));
  }

 private:
  platform::File& file_;
  std::span<const std::uint8_t> first_;
};

// The size test comes first so that a shorter file is not compared past its end.
bool IsGif(std::span<const std::uint8_t> data) {
  return data.size() >= 6 &&
         (std::memcmp(data.data(), "GIF87a", 6) == 0 || std::memcmp(data.data(), "GIF89a", 6) == 0);
}

}  // namespace

const char* VerdictName(Verdict verdict) {
  switch (verdict) {
    case Verdict::kIntact:
      return "intact";
    case Verdict::kDamaged:
      return "damaged";
    case Verdict::kSuspect:
      return "suspect";
    case Verdict::kUnsupported:
      return "unsupported";
    case Verdict::kUnreadable:
      return "unreadable";
  }
  return "unreadable";
}

const char* FormatName(ImageKind kind) {
  switch (kind) {
    case ImageKind::Jpeg:
      return "jpeg";
    case ImageKind::Gif:
      return "gif";
    case ImageKind::Raw:
      return "raw";
    case ImageKind::Unsupported:
      break;
  }
  return "other";
}

// The line is remembered even when lines are not kept, because CheckGif uses the last one to
// explain damage. A block at 700 with size 400 sets lastEnd to 1100, whether or not the file is
// that long.
void CheckWorker::BlockRecorder::Block(std::int64_t start, std::int64_t size, const char* name) {
  lastLine = GifBlockLine(start, size, name);
  lastEnd = start + size;
  if (keepLines_) lines += lastLine + "\n";
}

void CheckWorker::BlockRecorder::Trailer(std::int64_t offset) {
  trailer = true;
  // The trailer is one byte: at offset 999 it ends at 1000.
  lastEnd = offset + 1;
}

void CheckWorker::BlockRecorder::Reset(bool keepLines) {
  lines.clear();
  lastLine.clear();
  lastEnd = 0;
  trailer = false;
  keepLines_ = keepLines;
}

CheckWorker::CheckWorker() = default;

// The pointer refers to a member of this worker and is valid only as long as the worker is.
IImgAnalyzer* CheckWorker::Analyzer(ImageKind kind) {
  switch (kind) {
    case ImageKind::Jpeg:
      return &jpeg_;
    case ImageKind::Gif:
      return &gif_;
    case ImageKind::Raw:
      return &raw_;
    case ImageKind::Unsupported:
      break;
  }
  return nullptr;
}

bool CheckWorker::Read(const BatchEntry& entry, std::uint64_t size) {
  length_ = 0;
  const auto wanted = static_cast<std::size_t>(size);
  // One byte more than the file is needed for the closing zero. With a capacity of 1,001, a file
  // of 1,500 bytes needs 1,501 but gets 2,002, so slowly rising sizes do not allocate each time.
  // Doubling stops at the service's limit plus one; a larger GIF gets just what it needs.
  if (capacity_ < wanted + 1) {
    // Grown to the largest file seen, never per file.
    capacity_ = std::max(wanted + 1, std::min<std::size_t>(2 * capacity_, ImageBufferSize + 1));
    // The old contents are not needed, and freeing them first keeps two large buffers from
    // existing at once.
    buffer_.reset();
    buffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(capacity_);
  }
  auto file = platform::File::Open(entry.path, platform::FileMode::kReadBinary);
  if (!file.ok()) return false;
  // Takes no more than the size the walk found, even if the file has grown since; a shorter read
  // just gives a smaller length_.
  length_ = file->Read(std::span(reinterpret_cast<std::byte*>(buffer_.get()), wanted));
  // A complete read is followed by a zero byte, as on the service's file road.
  buffer_[length_] = 0;
  return true;
}

FileCheckResult CheckWorker::Check(const BatchEntry& entry, const FileCheckOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  FileCheckResult result;
  // Keeps Data() from showing the previous file when this one is never read into memory, as with a
  // camera RAW file, a problem entry or a large JPEG.
  length_ = 0;
  result.kind = ClassifyImagePath(entry.path);
  result.bytes = entry.size;
  // Other kinds match neither branch and keep the default verdict, unsupported.
  if (!entry.problem.empty()) {
    result.verdict = Verdict::kUnreadable;
    result.detail = entry.problem;
  } else if (result.kind == ImageKind::Jpeg || result.kind == ImageKind::Gif) {
    try {
      CheckImage(entry, result, options);
    } catch (const std::bad_alloc&) {
      // This file alone cannot be had in memory; the run goes on with the next.
      length_ = 0;
      result.verdict = Verdict::kUnreadable;
      result.detail = "not enough memory to check it";
    }
  }
  result.time = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  return result;
}

void CheckWorker::CheckImage(const BatchEntry& entry, FileCheckResult& result,
                             const FileCheckOptions& options) {
  result.beyondLimit = entry.size > static_cast<std::uint64_t>(ImageBufferSize);
  // Has to come before the GIF bound, so that a JPEG of any size beyond the limit is streamed and
  // not refused as too large to hold.
  if (result.beyondLimit && result.kind == ImageKind::Jpeg) {
    CheckLargeJpeg(entry, result, options);
  } else if (entry.size > kLargestGif) {
    result.verdict = Verdict::kUnreadable;
    result.detail = "too large to walk in memory";
  } else if (!Read(entry, entry.size)) {
    result.verdict = Verdict::kUnreadable;
    result.detail = "cannot be opened";
  } else if (length_ == 0) {
    // The service's read takes nothing from the file and its check fails.
    result.verdict = Verdict::kDamaged;
    result.detail = "nothing could be read";
  } else if (result.kind == ImageKind::Jpeg) {
    CheckJpeg(result, options);
  } else {
    CheckGif(result, options);
  }
}

void CheckWorker::CheckJpeg(FileCheckResult& result, const FileCheckOptions& options) {
  const std::uint8_t* const data = buffer_.get();
  const auto length = static_cast<std::int64_t>(length_);
  // The service's own test decides first; what follows can add a reason or, under strict, turn
  // intact into damaged.
  const bool intact = jpeg_.CheckData(data, length, CheckOptions{});
  result.verdict = intact ? Verdict::kIntact : Verdict::kDamaged;
  const bool examined = JpegCheckExamines(data, length);
  // Ends here unless strict meets a JPEG that passed without being examined. Only that case, and a
  // damaged file that needs words, pays for the second decode.
  if (intact && !(options.strict && !examined)) {
    if (options.deep) LookPastTheDecoder(result);
    return;
  }
  // Damaged, or a strict look at what the check passed unread.
  if (!intact && !options.describe) return;
  const JpegDecodeReport report = DecodeWithReport(data, length_);
  if (!intact) {
    // The service's test may refuse a picture before any decode (a header that declares more
    // than the data can hold), so the library need not have said anything.
    result.detail = report.firstMessage.empty() ? "the decode test failed" : report.firstMessage;
    return;
  }
  // Only a failed decode counts against the file. One that was too large to decode keeps its
  // intact verdict, since nothing was shown to be wrong.
  if (report.outcome != JpegDecodeOutcome::kFailed) {
    if (options.deep) LookPastTheDecoder(result);
    return;
  }
  result.verdict = Verdict::kDamaged;
  result.strictOnly = true;
  result.detail = report.firstMessage;
}

// Called only for a file already found intact, which it can turn into suspect but not into
// damaged.
void CheckWorker::LookPastTheDecoder(FileCheckResult& result) {
  const auto found = FindContentBreakIn(buffer_.get(), length_);
  if (!found) return;
  result.verdict = Verdict::kSuspect;
  result.detail = std::to_string(found->row) + "/" + std::to_string(found->height);
}

void CheckWorker::CheckGif(FileCheckResult& result, const FileCheckOptions& options) {
  // Clears what the previous file left; an old trailer flag or block end would otherwise sway the
  // strict tests below.
  recorder_.Reset(options.blockLines);
  const std::span<const std::uint8_t> data = Data();
  const bool intact =
      gif_.CheckData(data.data(), static_cast<std::int64_t>(data.size()), CheckOptions{});
  result.blockLines = recorder_.lines;
  result.verdict = intact ? Verdict::kIntact : Verdict::kDamaged;
  if (!intact) {
    result.detail =
        recorder_.lastLine.empty() ? "no known block after the header" : recorder_.lastLine;
    return;
  }
  if (!options.strict) return;
  const auto length = static_cast<std::int64_t>(data.size());
  if (!IsGif(data)) {
    result.detail = "no GIF header";
  } else if (recorder_.lastEnd > length) {
    result.detail = recorder_.lastLine + " (cut short)";
  } else if (!recorder_.trailer) {
    result.detail =
        "no trailer after " + (recorder_.lastLine.empty() ? "the header" : recorder_.lastLine);
  } else {
    // The header, the last block and the trailer all passed, so the intact verdict stays.
    return;
  }
  result.verdict = Verdict::kDamaged;
  result.strictOnly = true;
}

void CheckWorker::CheckLargeJpeg(const BatchEntry& entry, FileCheckResult& result,
                                 const FileCheckOptions& options) {
  auto file = platform::File::Open(entry.path, platform::FileMode::kReadBinary);
  if (!file.ok()) {
    result.verdict = Verdict::kUnreadable;
    result.detail = "cannot be opened";
    return;
  }
  std::uint8_t first[10];
  const std::size_t count = file->Read(std::as_writable_bytes(std::span(first)));
  // Without strict, a JPEG the service's check would pass unexamined is intact at once, and the
  // large file is not decoded at all.
  if (!options.strict && !JpegCheckExamines(first, static_cast<std::int64_t>(count))) {
    result.verdict = Verdict::kIntact;
    return;
  }
  // The decoder has to see the file from its first byte, but the handle already stands behind the
  // bytes read above.
  FileBytes bytes(*file, std::span<const std::uint8_t>(first, count));
  const JpegDecodeReport report = DecodeWithReport(bytes);
  switch (report.outcome) {
    case JpegDecodeOutcome::kClean:
      result.verdict = Verdict::kIntact;
      return;
    case JpegDecodeOutcome::kFailed:
      result.verdict = Verdict::kDamaged;
      // Can be true only under strict, since without it an unexamined file has already returned.
      result.strictOnly = !JpegCheckExamines(first, static_cast<std::int64_t>(count));
      result.detail = report.firstMessage;
      return;
    // Nothing is known about the picture in this case, so it is called unreadable rather than
    // damaged.
    case JpegDecodeOutcome::kTooLarge:
      result.verdict = Verdict::kUnreadable;
      result.detail = "needs more memory to decode than a check may take";
      return;
  }
}

}  // namespace kz::cli
