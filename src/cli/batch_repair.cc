/*
 * Recovers a picture from a damaged file's bytes and writes it as a new copy. RecoverPicture fills
 * the first buffer through the analyzer and, where enlarging is due, the second through the
 * enhancement library. TargetFor works out folders and name, and WriteCopy creates them. Both
 * steps that can fail give an empty result and put the reason in why.
 */
#include "cli/batch_repair.h"

#include "analyzers/image_kind.h"
#include "platform/file_tree.h"
#include "platform/system.h"
#include "repair/enhance_library.h"
#include "repair/repaired_copy.h"
#include "repair/repaired_file_name.h"

namespace kz::cli {

// Made at first use and kept for later pictures. The bytes start uninitialised, so only the length
// that the repair reports may be read.
std::uint8_t* RepairBuffers::repaired() {
  if (!repaired_) repaired_ = std::make_unique_for_overwrite<std::uint8_t[]>(ImageBufferSize);
  return repaired_.get();
}

std::uint8_t* RepairBuffers::enlarged() {
  if (!enlarged_) enlarged_ = std::make_unique_for_overwrite<std::uint8_t[]>(ImageBufferSize);
  return enlarged_.get();
}

std::optional<RecoveredPicture> RecoverPicture(CheckWorker& worker, ImageKind kind,
                                               RepairBuffers& buffers,
                                               const EnhanceLibrary* library, std::string* why) {
  IImgAnalyzer* const analyzer = worker.Analyzer(kind);
  const std::span<const std::uint8_t> data = worker.Data();
  if (analyzer == nullptr || data.empty()) {
    *why = "beyond the service's limit";
    return std::nullopt;
  }
  std::int64_t length = ImageBufferSize;
  std::int32_t enlargeFlag = 1;
  // length goes in as the capacity and comes back as the picture's size; the last argument asks
  // for the full search.
  if (!analyzer->RepairData(data.data(), static_cast<std::int64_t>(data.size()), buffers.repaired(),
                            &length, &enlargeFlag, 1)) {
    *why = "nothing intact to recover";
    return std::nullopt;
  }
  // The result points into buffers, so it must be used before they are refilled or destroyed.
  // Without a library the picture keeps its recovered size, whatever the flag says.
  if (enlargeFlag == 0 || library == nullptr)
    return RecoveredPicture{{buffers.repaired(), static_cast<std::size_t>(length)}, false};
  std::int64_t enlargedLength = ImageBufferSize;
  // As in the service: a failed enlargement, or a count beyond the buffer, leaves no copy.
  if (!EnhanceImageData(*library, buffers.repaired(), length, buffers.enlarged(), enlargedLength,
                        static_cast<std::uint32_t>(ImageBufferSize)) ||
      enlargedLength > ImageBufferSize) {
    *why = "enlargement failed";
    return std::nullopt;
  }
  return RecoveredPicture{{buffers.enlarged(), static_cast<std::size_t>(enlargedLength)}, true};
}

CopyTarget TargetFor(const BatchEntry& entry, const std::optional<std::u16string>& outDir) {
  CopyTarget target;
  // Without an output folder the copy is named after the entry's own path, and folders stays
  // empty, so none is made.
  if (!outDir) {
    target.namedAfter = entry.path;
    return target;
  }
  std::u16string folder = *outDir;
  const char16_t separator = platform::PathSeparator();
  if (folder.empty() || (folder.back() != u'/' && folder.back() != separator)) folder += separator;
  // With / as separator, the output folder out and the relative path a/b/c.jpg, folders becomes
  // out/, out/a, out/a/b and the copy is named after out/a/b/c.jpg.
  target.folders.push_back(folder);
  // Every folder of the relative path, in order, so the tree below the output folder is kept.
  for (std::size_t at = entry.relative.find(separator); at != std::u16string::npos;
       at = entry.relative.find(separator, at + 1)) {
    target.folders.push_back(folder + entry.relative.substr(0, at));
  }
  target.namedAfter = folder + entry.relative;
  return target;
}

std::u16string NameForCopy(const CopyTarget& target) {
  return MakeRepairedFileName(target.namedAfter);
}

std::u16string WriteCopy(const CopyTarget& target, std::span<const std::uint8_t> bytes,
                         std::string* why) {
  // Parents stand before their subfolders in the list, so each is there when the next is made. One
  // that exists already is no failure, as when a second copy goes to the same tree.
  for (const std::u16string& folder : target.folders) {
    const platform::Status made = platform::MakeDirectory(folder);
    if (!made.ok() && made.code() != platform::StatusCode::kExists) {
      *why = "cannot make the output folder";
      return {};
    }
  }
  std::u16string written = CreateRepairedCopy(target.namedAfter, std::as_bytes(bytes));
  if (written.empty()) *why = "the copy could not be written";
  return written;
}

}  // namespace kz::cli
