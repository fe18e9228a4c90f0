// Real camera photos, cut at 60 %, repaired through the file road: the camera's thumbnail is
// recovered, enlarged to twice its size by the library built here, and written beside the file.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>

#include "observers.h"
#include "program_folder.h"
#include "repair/repair_coordinator.h"
#include "repair_fixtures.h"

namespace kz::test {
namespace {

namespace fs = std::filesystem;

struct Photo {
  const char* name;
  std::size_t thumbnailBytes;  // from the corpus README, to check the thumbnail found here
};

TEST(CorpusRepair, ACutPhotoYieldsItsThumbnailEnlarged) {
  if (!fs::exists(KZ_CORPUS_DIR)) GTEST_SKIP() << "no corpus at " << KZ_CORPUS_DIR;
  if (!InOwnProgramFolder(FolderLayout())) return;
  const auto photos = std::to_array<Photo>({
      {"Canon_40D.jpg", 1378},
      {"Nikon_D70.jpg", 1700},
      {"Pentax_K10D.jpg", 1349},
      {"exif-org_canon-ixus.jpg", 5342},
      {"exif-org_nikon-e950.jpg", 4662},
      {"gps_DSCN0010.jpg", 6702},
  });
  for (const Photo& photo : photos) {
    SCOPED_TRACE(photo.name);
    const Bytes original = *CorpusJpeg(photo.name);
    const Bytes thumbnail = EmbeddedThumbnail(original);
    ASSERT_EQ(thumbnail.size(), photo.thumbnailBytes);
    const auto small = DecodeJpeg(thumbnail);
    ASSERT_TRUE(small.has_value());

    TempDir folder;
    const fs::path file = folder.path() / photo.name;
    WriteAll(file, Prefix(original, 0.6));
    const int mark = EventMark();
    std::u16string result;
    RepairCoordinator::Instance().RepairFileAtPath(file.u16string(), result);

    std::vector<std::string> lines;
    for (const auto& event : EventsSince(mark, 2)) lines.push_back(WithoutElapsed(event.line));
    EXPECT_EQ(lines, (std::vector{BeginLine(), EndLine("2times_enlarged", ".jpg")}));
    const fs::path copy = folder.path() / (file.stem().string() + "_Repaired.jpg");
    EXPECT_EQ(result, copy.u16string());
    ASSERT_TRUE(fs::exists(copy));
    const auto enlarged = DecodeJpeg(ReadAll(copy));
    ASSERT_TRUE(enlarged.has_value());
    EXPECT_EQ(enlarged->warnings, 0);
    EXPECT_EQ(enlarged->width, 2 * small->width);
    EXPECT_EQ(enlarged->height, 2 * small->height);
    if (const auto accepted = SystemJpegReaderAccepts(copy)) {
      EXPECT_TRUE(*accepted) << "the system's JPEG reader finds fault with " << copy;
    }
  }
}

}  // namespace
}  // namespace kz::test
