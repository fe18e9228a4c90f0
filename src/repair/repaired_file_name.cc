/*
 * Forms the possible names of a repaired copy and looks for a free one. ForPath keeps the text
 * that all candidates share, Name adds the counter for an index, and the search puts one candidate
 * after another to the existence test.
 */
#include "repair/repaired_file_name.h"

#include <string_view>

#include "platform/file.h"
#include "repair/path_split.h"

namespace kz {

namespace {

// Terminators are counted, so a directory or base name may have 1023 characters and an extension
// 9, its dot included.
constexpr PartCapacities kNamingCapacities{
    .drive = 5, .directory = 1024, .baseName = 1024, .extension = 10};
// The sum below comes to 4 + 1023 + 1023 + 9 + 1 + 5 + 9 = 2074 characters.
constexpr std::size_t kCandidateCapacity = 4096;
constexpr std::u16string_view kWord = u"_Repaired";

// The longest candidate: every part at its limit, the word, "_" and a five-digit counter.
static_assert(kNamingCapacities.drive - 1 + kNamingCapacities.directory - 1 +
                      kNamingCapacities.baseName - 1 + kWord.size() + 1 + 5 +
                      kNamingCapacities.extension - 1 <
                  kCandidateCapacity,
              "every candidate fits the candidate buffer, so none is ever cut");

}  // namespace

std::optional<RepairedNameCandidates> RepairedNameCandidates::ForPath(const std::u16string& path) {
  if (path.size() < 4) return std::nullopt;
  auto parts = SplitPath(path, kNamingCapacities);
  if (!parts) return std::nullopt;
  std::u16string stem = parts->drive + parts->directory + parts->baseName;
  stem += kWord;
  return RepairedNameCandidates(std::move(stem), std::move(parts->extension));
}

// For "C:\a\x.jpg", index 0 gives "C:\a\x_Repaired.jpg", index 1 "C:\a\x_Repaired_0.jpg" and index
// 12 "C:\a\x_Repaired_11.jpg".
std::u16string RepairedNameCandidates::Name(std::size_t index) const {
  std::u16string name = stem_;
  if (index > 0) {
    name += u'_';
    for (const char digit : std::to_string(index - 1)) name += static_cast<char16_t>(digit);
  }
  name += extension_;
  return name;
}

std::optional<FreeName> FindFreeRepairedName(const RepairedNameCandidates& candidates,
                                             std::size_t from, const ExistenceTest& exists) {
  // A `from` of kCount skips the loop and gives nullopt, which ends CreateRepairedCopy's search
  // after a collision on the last name.
  for (std::size_t index = from; index < RepairedNameCandidates::kCount; ++index) {
    std::u16string name = candidates.Name(index);
    const auto taken = exists(name);
    if (!taken.ok()) return std::nullopt;
    if (!taken.value()) return FreeName{index, std::move(name)};
  }
  return std::nullopt;
}

std::u16string MakeRepairedFileName(const std::u16string& path) {
  return MakeRepairedFileName(path, platform::PathExists);
}

std::u16string MakeRepairedFileName(const std::u16string& path, const ExistenceTest& exists) {
  const auto candidates = RepairedNameCandidates::ForPath(path);
  if (!candidates) return {};
  auto free = FindFreeRepairedName(*candidates, 0, exists);
  return free ? std::move(free->name) : std::u16string();
}

}  // namespace kz
