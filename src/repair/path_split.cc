/*
 * Cuts the path from the left, each step shortening the view by what it took, so that the four
 * parts joined in order give the path again.
 */
#include "repair/path_split.h"

namespace kz {

std::optional<PathParts> SplitPath(std::u16string_view path, const PartCapacities& capacities) {
  if (path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  PathParts parts;
  if (path.size() >= 2 && path[1] == u':') {
    parts.drive = path.substr(0, 2);
    path.remove_prefix(2);
  }
  const std::size_t lastSeparator = path.find_last_of(u"\\/");
  if (lastSeparator != std::u16string_view::npos) {
    parts.directory = path.substr(0, lastSeparator + 1);
    path.remove_prefix(lastSeparator + 1);
  }
  // Searched only once the directory is gone, so a dot in a folder name does not count: "C:\a.b\c"
  // has the base name "c" and no extension.
  const std::size_t lastDot = path.rfind(u'.');
  if (lastDot != std::u16string_view::npos) {
    parts.extension = path.substr(lastDot);
    path = path.substr(0, lastDot);
  }
  parts.baseName = path;

  // As the C routine does on ERANGE, every part is given up when one does not fit.
  if (parts.drive.size() >= capacities.drive || parts.directory.size() >= capacities.directory ||
      parts.baseName.size() >= capacities.baseName ||
      parts.extension.size() >= capacities.extension)
    return std::nullopt;
  return parts;
}

}  // namespace kz
