// A generated tree of pictures for the batch tests: nested folders, intact and damaged JPEGs and
// GIFs, files of other kinds and non-ASCII names, with the listing kzcheck should print for it.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "fixtures.h"

namespace kz::test {

// A UTF-8 text from a u8 literal.
std::string Utf8(std::u8string_view text);

class BatchTree {
 public:
  explicit BatchTree(const std::filesystem::path& root);

  const std::filesystem::path& root() const { return root_; }
  // The root as given to kzcheck.
  std::string argument() const { return root_.string(); }
  // How kzcheck shows the entry at these names below the root (UTF-8).
  std::string Shown(const std::vector<std::string>& names) const;
  std::filesystem::path Path(const std::vector<std::string>& names) const;

  // "VERDICT\tPATH\n" lines of `check -r` over the whole tree, in walk order.
  std::string RecursiveListing() const;
  // The same for the root folder alone.
  std::string TopListing() const;

  // What a GIF repair of d_bad.gif writes: the file cut after its image, with a trailer.
  Bytes repairedGif;

 private:
  std::filesystem::path root_;
};

// Every file below root with its bytes (folders as empty entries), to show nothing was written.
std::map<std::string, Bytes> Snapshot(const std::filesystem::path& root);

}  // namespace kz::test
