// Names that open something other than a regular file, one set per system, for the check that
// File refuses them all without waiting.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kz::platform::test {

struct NonRegularName {
  std::string what;
  std::u16string path;
  bool writable = true;  // whether an open for writing reaches the thing itself
};

// Made below `folder` where the thing must be made; the things live until the process ends.
std::vector<NonRegularName> MakeNonRegularNames(const std::filesystem::path& folder);

}  // namespace kz::platform::test
