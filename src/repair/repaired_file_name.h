// The name of a repaired copy: beside the damaged file, the word "Repaired" between its base name
// and its extension, and a counter when that name is taken. A name that exists in any form (an
// unreadable file, a directory, a dangling link) is taken: handing it back could overwrite it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/status.h"

namespace kz {

// The names a copy may take, in the order they are tried: <base>_Repaired<ext>, then
// <base>_Repaired_0<ext> up to <base>_Repaired_99999<ext>.
class RepairedNameCandidates {
 public:
  static constexpr int kLastCounter = 99999;
  static constexpr std::size_t kCount = kLastCounter + 2;

  // nullopt when `path` has fewer than 4 characters or one of its parts does not fit the naming's
  // buffers (drive 5, directory 1024, base name 1024, extension 10, terminators included).
  static std::optional<RepairedNameCandidates> ForPath(const std::u16string& path);

  // Index 0 is the unnumbered name; index n (1 <= n < kCount) carries the counter n - 1.
  std::u16string Name(std::size_t index) const;

 private:
  RepairedNameCandidates(std::u16string stem, std::u16string extension)
      : stem_(std::move(stem)), extension_(std::move(extension)) {}

  std::u16string stem_;  // drive, directory, base name, "_Repaired"
  std::u16string extension_;
};

// Whether something is at a path; platform::PathExists, or a test's stand-in.
using ExistenceTest = std::function<platform::Result<bool>(const std::u16string&)>;

struct FreeName {
  std::size_t index;
  std::u16string name;
};

// The first candidate at or after `from` that does not exist. nullopt when all are taken, or
// when a test fails: a name whose existence cannot be told is not known to be free, and the
// failures that cause it (a folder that cannot be searched, a path too long) hold for the rest.
std::optional<FreeName> FindFreeRepairedName(const RepairedNameCandidates& candidates,
                                             std::size_t from, const ExistenceTest& exists);

// The first free name for a copy of `path`, or empty when none can be formed. Nothing is
// created, and nothing is opened. The name is not reserved: CreateRepairedCopy closes that gap.
std::u16string MakeRepairedFileName(const std::u16string& path);
std::u16string MakeRepairedFileName(const std::u16string& path, const ExistenceTest& exists);

}  // namespace kz
