// The check of one file in a batch, by a worker that owns its analyzers and its buffer, so that
// workers never wait for one another. The verdicts are the service's; strict adds what careful
// readers also call damaged.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "analyzers/gif_analyzer.h"
#include "analyzers/image_kind.h"
#include "analyzers/jpg_analyzer.h"
#include "analyzers/raw_analyzer.h"
#include "cli/batch_entry.h"

namespace kz::cli {

struct FileCheckOptions {
  // Also damaged: a GIF that is no GIF, cut inside a block or without its trailer; a JPEG that
  // the decoder warns about although the check would not examine its first segment.
  bool strict = false;
  // Find the words that explain a damaged verdict (the first decoder message or the GIF block
  // line where the damage showed).
  bool describe = false;
  // Keep the GIF walk's block lines, which the plain listing prints before the verdict.
  bool blockLines = false;
  // Look past the decoder's verdict at a JPEG's content: one that decodes cleanly but breaks
  // from some row on is suspect, the row and the height its detail.
  bool deep = false;
};

enum class Verdict { kIntact, kDamaged, kSuspect, kUnsupported, kUnreadable };

const char* VerdictName(Verdict verdict);

struct FileCheckResult {
  Verdict verdict = Verdict::kUnsupported;
  ImageKind kind = ImageKind::Unsupported;
  std::string detail;        // why damaged or unreadable; may be empty
  bool beyondLimit = false;  // larger than the service reads; checked by a streaming decode
  bool strictOnly = false;   // damaged only by the strict rules
  std::string blockLines;    // each ending in "\n"
  std::uint64_t bytes = 0;
  std::chrono::microseconds time{0};
};

// The format's name as listings give it.
const char* FormatName(ImageKind kind);

class CheckWorker {
 public:
  CheckWorker();
  CheckWorker(const CheckWorker&) = delete;
  CheckWorker& operator=(const CheckWorker&) = delete;

  FileCheckResult Check(const BatchEntry& entry, const FileCheckOptions& options);

  // The bytes the last check read, when it read the whole file into memory; empty otherwise.
  std::span<const std::uint8_t> Data() const { return {buffer_.get(), length_}; }
  // This worker's analyzer for kind, or null.
  IImgAnalyzer* Analyzer(ImageKind kind);

 private:
  class BlockRecorder final : public GifWalkObserver {
   public:
    void Block(std::int64_t start, std::int64_t size, const char* name) override;
    void Trailer(std::int64_t offset) override;
    void Reset(bool keepLines);

    std::string lines;
    std::string lastLine;
    std::int64_t lastEnd = 0;
    bool trailer = false;

   private:
    bool keepLines_ = false;
  };

  // Reads up to size bytes (and a zero byte after them) into buffer_; false when the file cannot
  // be opened.
  bool Read(const BatchEntry& entry, std::uint64_t size);
  // A JPEG or GIF; a camera RAW file is recognised but cannot be examined, like any other kind.
  void CheckImage(const BatchEntry& entry, FileCheckResult& result,
                  const FileCheckOptions& options);
  void CheckJpeg(FileCheckResult& result, const FileCheckOptions& options);
  void CheckGif(FileCheckResult& result, const FileCheckOptions& options);
  // A JPEG the decode test passed, looked at for a break in its content.
  void LookPastTheDecoder(FileCheckResult& result);
  void CheckLargeJpeg(const BatchEntry& entry, FileCheckResult& result,
                      const FileCheckOptions& options);

  BlockRecorder recorder_;
  CJPGAnalyzer jpeg_{PreviewChecks::kNotNeeded};
  CGIFAnalyzer gif_{recorder_};
  CRAWAnalyzer raw_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::size_t capacity_ = 0;
  std::size_t length_ = 0;
};

}  // namespace kz::cli
