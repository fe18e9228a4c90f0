// The JPEG check's damage-tolerance step with the repair layer's services: the threshold from
// Config.dat in the program folder, the enhancement library's rating and similarity, and the
// preview window. Pictures are corpus photos cut near their end, carrying a thumbnail of their
// own (similar) or of another photo (not similar).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analyzers/analyzer_registry.h"
#include "analyzers/jpg_analyzer.h"
#include "observers.h"
#include "program_folder.h"
#include "repair/damage_tolerance_services.h"
#include "repair/enhance_library.h"
#include "repair/preview_notifier.h"
#include "repair/repair_coordinator.h"
#include "repair_fixtures.h"

namespace kz::test {
namespace {

constexpr char kPhoto[] = "exif-org_canon-ixus.jpg";
constexpr char kOtherPhoto[] = "gps_DSCN0010.jpg";
// All eight bytes differ, so an id with swapped or lost bytes would not compare equal.
constexpr std::uint64_t kRequestId = 0x0807060504030201;

// Passing nullopt leaves no settings file at all. The old file is removed first, so no case
// inherits the threshold of the one before it.
void WriteSettings(const std::optional<std::string>& contents) {
  const auto path = ProgramFolder() / "Config.dat";
  std::filesystem::remove(path);
  if (contents) std::ofstream(path) << *contents;
}

std::string Proportion(int value) {
  return "[register]\r\nDamageProportion=" + std::to_string(value) + "\r\n";
}

struct Pictures {
  Bytes slightlyDamaged;   // own thumbnail first, cut at 97 %
  Bytes badlyDamaged;      // own thumbnail first, cut at 50 %
  Bytes foreignThumbnail;  // another photo's thumbnail first, cut at 97 %
};

// All three pictures come from the same photo, so they differ only in the thumbnail placed first
// and in where they are cut.
std::optional<Pictures> MakePictures() {
  const auto photo = CorpusJpeg(kPhoto);
  const auto other = CorpusJpeg(kOtherPhoto);
  if (!photo || !other) return std::nullopt;
  const Bytes own = ExifJpegWithThumbnail(*photo, EmbeddedThumbnail(*photo));
  const Bytes foreign = ExifJpegWithThumbnail(*photo, EmbeddedThumbnail(*other));
  return Pictures{Prefix(own, 0.97), Prefix(own, 0.5), Prefix(foreign, 0.97)};
}

struct Verdict {
  bool accepted;
  std::vector<std::string> notifications;
};

// Runs the tolerance step directly on the registered JPEG analyzer, without the coordinator, and
// pairs its answer with the states the window received. Preview mode stays on even when window is
// null; null only means that there are no notifications to collect.
Verdict Check(const Bytes& picture, PreviewWindow* window) {
  auto* analyzer =
      dynamic_cast<CJPGAnalyzer*>(AnalyzerRegistry::Instance().FindAnalyzer(ImageKind::Jpeg));
  EXPECT_NE(analyzer, nullptr);
  DamageToleranceServices services;
  const bool accepted = analyzer->CheckDamageTolerance(
      picture.data(), static_cast<std::int64_t>(picture.size()),
      CheckOptions{.previewMode = true, .requestId = kRequestId, .services = &services});
  Verdict verdict{accepted, {}};
  if (window != nullptr) {
    for (const auto& n : window->Take()) {
      EXPECT_EQ(n.requestId, RequestIdFromWord(kRequestId));
      verdict.notifications.push_back(PreviewStateName(n.state));
    }
  }
  return verdict;
}

// Returns -1 when the library lacks the function, a value that fails the range checks the caller
// makes on the rating.
std::int32_t LibraryRating(const Bytes& picture) {
  const EnhanceLibrary library;
  // EXPECT rather than ASSERT, because the fatal gtest macros need a function that returns void;
  // the check after it prevents the call through a null pointer.
  EXPECT_NE(library.calcDamageProportion, nullptr);
  if (library.calcDamageProportion == nullptr) return -1;
  return library.calcDamageProportion(picture.data(), static_cast<std::uint32_t>(picture.size()));
}

TEST(DamageToleranceServices, ThresholdRatingAndSimilarityDecide) {
  if (!CorpusJpeg(kPhoto)) GTEST_SKIP() << "no corpus at " << KZ_CORPUS_DIR;
  if (!InOwnProgramFolder(FolderLayout())) return;
  const Pictures pictures = *MakePictures();
  // The rating is measured, not written down, because two cases are built from it: if it were 4, a
  // threshold of 4 would accept the picture and 3 would refuse it. The range 1 to 10 keeps rating
  // - 1 from going negative and lets the same picture pass at the default of 10.
  const int rating = LibraryRating(pictures.slightlyDamaged);
  ASSERT_GE(rating, 1) << "the cut must be rated as some damage";
  ASSERT_LE(rating, 10) << "the cut must pass the default threshold";
  ASSERT_GT(LibraryRating(pictures.badlyDamaged), 10);

  // The notifications show how far a check came: none when the rating exceeds the threshold,
  // Damaged alone when the rating passes but the thumbnail is not similar, and both when the
  // picture is accepted.
  const std::vector<std::string> accepted = {"Damaged", "Acceptable"};
  struct Case {
    const char* name;
    std::optional<std::string> settings;
    const Bytes* picture;
    bool accepted;
    std::vector<std::string> notifications;
  };
  // The "no such key" case also carries DamageProportion=0 under another section. Were the section
  // ignored, the threshold would be 0 and the picture refused, so acceptance shows that only
  // [register] counts.
  const std::vector<Case> cases = {
      {"no settings file: 10", std::nullopt, &pictures.slightlyDamaged, true, accepted},
      {"no such key: 10", "[register]\nOther=0\n[elsewhere]\nDamageProportion=0\n",
       &pictures.slightlyDamaged, true, accepted},
      {"threshold equal to the rating passes", Proportion(rating), &pictures.slightlyDamaged, true,
       accepted},
      {"threshold one below the rating",
       Proportion(rating - 1),
       &pictures.slightlyDamaged,
       false,
       {}},
      {"threshold 0", Proportion(0), &pictures.slightlyDamaged, false, {}},
      {"rated above the default", std::nullopt, &pictures.badlyDamaged, false, {}},
      {"threshold 100 lets it reach the similarity test", Proportion(100), &pictures.badlyDamaged,
       true, accepted},
      {"another photo's thumbnail is not similar",
       std::nullopt,
       &pictures.foreignThumbnail,
       false,
       {"Damaged"}},
  };
  {
    // One window serves all the cases, and Take() is called in each, so every list is compared
    // with that case's notifications alone. The scope ends the window before the last check, which
    // must run without one.
    PreviewWindow window;
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WriteSettings(c.settings);
      const Verdict verdict = Check(*c.picture, &window);
      EXPECT_EQ(verdict.accepted, c.accepted);
      EXPECT_EQ(verdict.notifications, c.notifications);
    }

    SCOPED_TRACE("accepted on the in-memory road: the coordinator's own Acceptable follows");
    WriteSettings(std::nullopt);
    // The block is a 40-byte header followed by the image, and the same pointer is passed as input
    // and output.
    auto block = std::make_unique<std::byte[]>(kMemoryBlockSize);
    MemoryImageHeader header;
    header.requestId = RequestIdFromWord(kRequestId);
    header.imageKind = 0;
    header.imageLength = static_cast<std::int64_t>(pictures.slightlyDamaged.size());
    WriteMemoryImageHeader(header, std::span<std::byte, 40>(block.get(), 40));
    std::memcpy(block.get() + 40, pictures.slightlyDamaged.data(), pictures.slightlyDamaged.size());
    const int mark = EventMark();
    RepairCoordinator::Instance().RepairMemoryImage(block.get(), block.get());
    // An accepted picture is not repaired, so neither a begin nor an end event is expected, and
    // the repaired flag stays false.
    EXPECT_TRUE(EventsSince(mark, 0).empty());
    std::vector<std::string> seen;
    for (const auto& n : window.Take()) seen.push_back(PreviewStateName(n.state));
    EXPECT_EQ(seen, (std::vector<std::string>{"Damaged", "Acceptable", "Acceptable"}));
    EXPECT_TRUE(ParseMemoryImageHeader(std::span<const std::byte, 40>(block.get(), 40)).repaired ==
                false);
  }
  SCOPED_TRACE("no preview window: the same verdict, nothing sent");
  EXPECT_TRUE(Check(pictures.slightlyDamaged, nullptr).accepted);
}

TEST(DamageToleranceServices, WithoutTheLibraryNothingIsAccepted) {
  if (!CorpusJpeg(kPhoto)) GTEST_SKIP() << "no corpus at " << KZ_CORPUS_DIR;
  if (!InOwnProgramFolder(FolderLayout().WithoutLibrary())) return;
  const Pictures pictures = *MakePictures();
  PreviewWindow window;
  // With no library to rate the picture, the default threshold of 10 already refuses it, although
  // the same picture passes when the library is present. Hence no notification is sent.
  WriteSettings(std::nullopt);
  Verdict verdict = Check(pictures.slightlyDamaged, &window);
  EXPECT_FALSE(verdict.accepted);
  EXPECT_TRUE(verdict.notifications.empty());
  // A threshold of 100 lets even the unrated picture past the first test, so Damaged is sent. The
  // similarity test then has no library to answer it, and the picture is still refused.
  WriteSettings(Proportion(100));
  verdict = Check(pictures.slightlyDamaged, &window);
  EXPECT_FALSE(verdict.accepted);
  EXPECT_EQ(verdict.notifications, std::vector<std::string>{"Damaged"});
}

// A settings path that would not fit its 260 characters is never read, not even cut short: the
// threshold is the default, as for a missing file.
TEST(DamageToleranceServices, ASettingsPathTooLongIsNotRead) {
  if (!CorpusJpeg(kPhoto)) GTEST_SKIP() << "no corpus at " << KZ_CORPUS_DIR;
  // The file holds 0, not the default, so reading it by mistake would show as a threshold of 0.
  // The name Config.dat adds 10 characters: 251 + 10 = 261, over the limit of 260.
  if (!InOwnProgramFolder(FolderLayout().WithSettings(Proportion(0)).WithFolderLength(251))) return;
  ASSERT_GE(ProgramFolder().string().size() + 10, kSettingsPathCapacity);
  EXPECT_EQ(SettingsFilePath(), std::nullopt);
  EXPECT_EQ(DamageToleranceServices().DamageThreshold(), 10);
  // Windows loads no library from a path this long, and without one nothing is accepted.
  if (EnhanceLibrary().calcDamageProportion == nullptr) return;
  const Pictures pictures = *MakePictures();
  // Accepted only if the default of 10 was used, since a threshold of 0 refuses this picture.
  EXPECT_TRUE(Check(pictures.slightlyDamaged, nullptr).accepted);
}

// The counterpart below the limit: 240 + 10 = 250 characters. The value 42 differs from the
// default of 10, so it can only have come from the file. No picture is checked here, so the corpus
// is not needed.
TEST(DamageToleranceServices, ASettingsPathThatFitsIsRead) {
  if (!InOwnProgramFolder(FolderLayout().WithSettings(Proportion(42)).WithFolderLength(240)))
    return;
  ASSERT_LT(ProgramFolder().string().size() + 10, kSettingsPathCapacity);
  EXPECT_EQ(SettingsFilePath(), (ProgramFolder() / "Config.dat").string());
  EXPECT_EQ(DamageToleranceServices().DamageThreshold(), 42);
}

}  // namespace
}  // namespace kz::test
