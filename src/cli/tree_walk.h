// The walk over the command line's paths: files as they are, folders entry by entry in name
// order (recursively when asked), a subfolder's entries at the subfolder's place. Nothing found
// is opened for reading; special files and unreachable paths become entries with a reason.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>

#include "cli/batch_entry.h"
#include "platform/file_tree.h"

namespace kz::cli {

struct WalkOptions {
  bool recursive = false;
  // Symbolic links inside folders are passed over unless followed; arguments always are.
  bool followLinks = false;
  // A folder never entered (the output folder of a repair inside the tree).
  std::optional<platform::FileIdentity> skipFolder;
};

// Calls take for every entry, in walk order, on the calling thread.
void WalkPaths(std::span<const std::string> arguments, const WalkOptions& options,
               const std::function<void(BatchEntry)>& take);

}  // namespace kz::cli
