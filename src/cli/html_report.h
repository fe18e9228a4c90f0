// The HTML page of a batch run: every damaged file with its picture as a decoder shows it beside
// the repaired result where there is one, verdict, sizes and paths; then the files that could not
// be read. One self-contained file: the pictures are embedded as small JPEGs (a GIF as itself).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "analyzers/image_kind.h"
#include "cli/batch_entry.h"
#include "cli/batch_summary.h"
#include "cli/file_check.h"

namespace kz::cli {

struct EmbeddedPicture {
  std::string mime;  // empty: none
  std::vector<std::uint8_t> bytes;
};

struct ReportPictures {
  EmbeddedPicture damaged;
  EmbeddedPicture repaired;
};

// What became of the damaged file: "repaired", "would-repair", "recoverable", "not-repaired".
struct RepairNote {
  std::string state;
  std::string copy;  // the copy's path, shown
  std::uint64_t bytes = 0;
  std::string why;
};

// Pictures of a file's bytes and of its recovered picture (may be empty).
ReportPictures MakeReportPictures(ImageKind kind, std::span<const std::uint8_t> damaged,
                                  std::span<const std::uint8_t> repaired);

class HtmlReport {
 public:
  // Keeps what the page shows of a damaged or unreadable entry; passes over the rest.
  void Add(const BatchEntry& entry, const FileCheckResult& result, ReportPictures pictures,
           const RepairNote* repair);
  // Writes the page, damaged files first; false when it cannot be written whole.
  bool Write(const std::string& file, const BatchTally& tally,
             std::chrono::steady_clock::duration elapsed) const;

 private:
  struct Row {
    std::string shown;
    std::string verdict;
    std::string format;
    std::uint64_t bytes = 0;
    std::string detail;
    bool beyondLimit = false;
    ReportPictures pictures;
    std::optional<RepairNote> repair;
  };
  std::vector<Row> damaged_;
  std::vector<Row> unreadable_;
};

}  // namespace kz::cli
