// The real corpus checked against the system's own readers (exiftool, gifsicle), which only the
// POSIX build has on its path.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <regex>
#include <set>
#include <string>

#include "analyzers/gif_analyzer.h"
#include "analyzers/image_kind.h"
#include "analyzers/jpeg_decode.h"
#include "analyzers/jpg_analyzer.h"
#include "diagnostics.h"
#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;

std::u16string U16(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}
// Single quotes keep spaces and shell signs in the path literal; the path itself must hold no
// single quote.
std::string Quoted(const std::filesystem::path& path) {
  return "'" + path.string() + "'";
}

// Declares files in the caller's scope, so it cannot be wrapped in a block of its own. GTEST_SKIP
// and ASSERT_FALSE return from the enclosing function, which therefore has to be the test body,
// and folder must be a string literal because it is joined to its neighbours. A missing folder
// skips the test, an empty one fails it.
#define KZ_CORPUS_OR_SKIP(files, folder, extension)                                   \
  const auto files = test::CorpusFiles(folder, extension);                            \
  if (!files) GTEST_SKIP() << "corpus folder " KZ_CORPUS_DIR "/" folder " is absent"; \
  ASSERT_FALSE(files->empty())

// Each whole file must pass. Those from which exiftool extracts a thumbnail are then cut, must
// fail the check, and must be repaired to exactly the bytes exiftool gave.
TEST(CorpusJpeg, CutAt60PercentRepairsToTheExifThumbnail) {
  KZ_CORPUS_OR_SKIP(files, "jpeg", ".jpg");
  int status = -1;
  test::RunCommand("exiftool -ver", &status);
  ASSERT_EQ(status, 0) << "exiftool is needed (scripts/setup installs it)";
  test::TempDir dir;
  CJPGAnalyzer analyzer;
  analyzer.previewMode = false;
  int withThumbnail = 0;
  for (const auto& file : *files) {
    const Bytes whole = test::ReadAll(file);
    const std::u16string wholePath = U16(file.string());
    EXPECT_TRUE(analyzer.CheckFile(wholePath, static_cast<std::int64_t>(whole.size()))) << file;
    const Bytes thumbnail = test::RunCommand("exiftool -b -ThumbnailImage " + Quoted(file));
    if (thumbnail.empty()) continue;
    ++withThumbnail;
    // Multiplying before dividing keeps the share in whole numbers: 1001 bytes give 6006 / 10 =
    // 600.
    const Bytes cut(whole.begin(), whole.begin() + static_cast<long>(whole.size() * 6 / 10));
    const auto cutPath = dir.path() / file.filename();
    test::WriteAll(cutPath, cut);
    const auto size = static_cast<std::int64_t>(cut.size());
    EXPECT_FALSE(analyzer.CheckFile(U16(cutPath.string()), size)) << file;
    Bytes output(static_cast<std::size_t>(ImageBufferSize));
    // Goes in as the room in output and comes back as the length of the repaired picture, to which
    // output is trimmed before the comparison.
    std::int64_t outputSize = ImageBufferSize;
    std::int32_t enlarge = 1;
    ASSERT_TRUE(
        analyzer.RepairFile(U16(cutPath.string()), size, output.data(), &outputSize, &enlarge, 1))
        << file;
    output.resize(static_cast<std::size_t>(outputSize));
    EXPECT_EQ(output, thumbnail) << file;
    EXPECT_EQ(enlarge, 1) << file;
  }
  // Without this the test would pass even if no file had a thumbnail and no repair had run.
  EXPECT_GT(withThumbnail, 0);
}

struct Line {
  std::int64_t offset, size;
  std::string block;
};

// Reads both numbers as hexadecimal: "offset:d size:8" becomes 13 and 8. The pattern ends in a
// newline because TakeLines keeps the one fgets read.
std::vector<Line> ParseLines(const std::vector<std::string>& lines) {
  static const std::regex format("offset:([0-9a-f]+) size:([0-9a-f]+) block:(.+)\n");
  std::vector<Line> parsed;
  for (const std::string& line : lines) {
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, format)) << line;
    // A line that does not match is already recorded as a failure; skipping it keeps stoll from
    // throwing on an empty group.
    if (m.empty()) continue;
    parsed.push_back({std::stoll(m[1], nullptr, 16), std::stoll(m[2], nullptr, 16), m[3]});
  }
  return parsed;
}

// Counts the "+ image #" entries in gifsicle's report. Its error output is merged into the same
// text, so a "read error" message is found there even when the exit status is 0.
int GifsicleImages(const std::filesystem::path& file, bool* readError) {
  int status = -1;
  const Bytes info = test::RunCommand("gifsicle --info " + Quoted(file) + " 2>&1", &status);
  const std::string text(info.begin(), info.end());
  *readError = status != 0 || text.find("read error") != std::string::npos;
  int images = 0;
  for (std::size_t at = 0; (at = text.find("+ image #", at)) != std::string::npos; ++at) ++images;
  return images;
}

TEST(CorpusGif, VerdictsRepairsAndDiagnosticLines) {
  KZ_CORPUS_OR_SKIP(files, "gif", ".gif");
  // The corpus README names these as holding a byte that starts no known block and an
  // extension with a label the walk does not know.
  const std::set<std::string> damaged = {"issue-117-out-of-range.gif",
                                         "issue-209-extension-block-type.gif"};
  test::TempDir dir;
  test::Diagnostics diagnostics;
  CGIFAnalyzer analyzer(diagnostics.stream());
  for (const auto& file : *files) {
    const std::string name = file.filename().string();
    const Bytes data = test::ReadAll(file);
    const auto length = static_cast<std::int64_t>(data.size());
    const bool intact = analyzer.CheckData(data.data(), length);
    EXPECT_EQ(intact, !damaged.contains(name)) << name;
    const std::vector<Line> lines = ParseLines(diagnostics.TakeLines());

    // The lines tile the file: the first block follows the header and its colour table, each
    // next one starts where the last ended (trailer bytes between them print nothing).
    std::int64_t expectedStart = 13 + ((data[10] & 0x80) ? 3 * (2 << (data[10] & 7)) : 0);
    int images = 0;
    for (const Line& line : lines) {
      while (expectedStart < length && data[expectedStart] == 0x3B) ++expectedStart;
      // With a packed byte of 0x81 the colour table has 2 << 1 = 4 entries, so the first block
      // must start at 13 + 3 * 4 = 25.
      EXPECT_EQ(line.offset, expectedStart) << name << " " << line.block;
      expectedStart = line.offset + line.size;
      if (line.block == "image data") ++images;
    }
    if (intact) {
      EXPECT_EQ(expectedStart, length - 1) << name << ": the trailer ends the file";
      bool readError = false;
      EXPECT_EQ(images, GifsicleImages(file, &readError)) << name;
      EXPECT_FALSE(readError) << name;
    }

    // One byte more than the input, because a repair may close the kept blocks with a trailer of
    // its own.
    Bytes output(data.size() + 1);
    std::int64_t outputSize = ImageBufferSize;
    std::int32_t enlarge = 1;
    ASSERT_TRUE(analyzer.RepairData(data.data(), length, output.data(), &outputSize, &enlarge, 1))
        << name;
    output.resize(static_cast<std::size_t>(outputSize));
    EXPECT_EQ(enlarge, 0);
    if (intact) {
      EXPECT_EQ(output, data) << name << ": an intact GIF comes back unchanged";
    } else {
      // The cut keeps whole blocks and closes with a trailer, which an independent reader
      // accepts, with every image the walk kept.
      EXPECT_EQ(output.back(), 0x3B) << name;
      int kept = 0;
      for (const Line& line : lines) {
        // The last output byte is the trailer, so an image counts as kept only if it ends before
        // it: in 101 bytes of output, a block ending at offset 100 still counts.
        if (line.block == "image data" && line.offset + line.size <= outputSize - 1) ++kept;
      }
      const auto repairedPath = dir.path() / name;
      test::WriteAll(repairedPath, output);
      bool readError = false;
      EXPECT_EQ(GifsicleImages(repairedPath, &readError), kept) << name;
      EXPECT_FALSE(readError) << name;
    }
    // Drops whatever the repair wrote, so that the next file's lines start with its own check.
    diagnostics.TakeLines();
  }
}

}  // namespace
}  // namespace kz
