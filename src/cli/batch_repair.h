// The repair of one damaged file in a batch, as the service repairs it: the analyzer's full
// search for an intact embedded picture, enlargement of a small one through the enhancement
// library in the program folder, and a copy under the service's repaired name, created
// exclusively beside the file or at the same place below an output folder. No usage events: a
// command-line run is not the service's use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cli/file_check.h"
#include "repair/enhance_library.h"

namespace kz::cli {

// A worker's result buffers, allocated by its first repair.
class RepairBuffers {
 public:
  std::uint8_t* repaired();
  std::uint8_t* enlarged();

 private:
  std::unique_ptr<std::uint8_t[]> repaired_;
  std::unique_ptr<std::uint8_t[]> enlarged_;
};

struct RecoveredPicture {
  std::span<const std::uint8_t> bytes;  // in the worker's RepairBuffers
  bool enlarged = false;
};

// What the service would write for the bytes the worker's last check read, or nullopt with
// *why set when nothing can be saved. A picture the analyzer marks as reduced in size is enlarged
// through library (loaded once for the run, from the program folder); without one it is not.
std::optional<RecoveredPicture> RecoverPicture(CheckWorker& worker, ImageKind kind,
                                               RepairBuffers& buffers,
                                               const EnhanceLibrary* library, std::string* why);

struct CopyTarget {
  // The path the copy is named after: the file itself, or its place below the output folder.
  std::u16string namedAfter;
  // Folders to make first, outermost first (below the output folder); empty beside the file.
  std::vector<std::u16string> folders;
};

CopyTarget TargetFor(const BatchEntry& entry, const std::optional<std::u16string>& outDir);

// The name a copy would take now (nothing written), or empty when none can be formed.
std::u16string NameForCopy(const CopyTarget& target);

// Writes the copy; the name written, or empty after setting *why.
std::u16string WriteCopy(const CopyTarget& target, std::span<const std::uint8_t> bytes,
                         std::string* why);

}  // namespace kz::cli
