// kzcheck over folders: the listing of a generated tree, the same with one worker or eight, its
// JSON form, the strict rules, exit codes, repairs below an output folder, and runs that must
// write nothing.
#include <gtest/gtest.h>

#include <array>
#include <sstream>

#include "batch_tree.h"
#include "fixtures.h"
#include "json_object.h"
#include "kzcheck_run.h"

namespace kz {
namespace {

using test::Bytes;
using test::Kzcheck;
using test::Utf8;

// Splits at newlines and drops them; a final newline adds no empty entry, so "a\nb\n" gives two
// lines and the count can be compared with the number of files.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// dir_ is declared before tree_ because the tree is built inside it. Out() names a path beside the
// tree, so files written there do not show up in snapshots of the tree.
class BatchTest : public ::testing::Test {
 protected:
  BatchTest() : tree_(dir_.path() / "tree") {}
  std::string Out(const char* name) const { return (dir_.path() / name).string(); }

  test::TempDir dir_;
  test::BatchTree tree_;
};

TEST_F(BatchTest, OneOrEightWorkersListTheTreeInWalkOrder) {
  const auto one = Kzcheck(dir_, {"check", "-r", "--jobs", "1", tree_.argument()});
  const auto eight = Kzcheck(dir_, {"check", "-r", "--jobs", "8", tree_.argument()});
  // Status 1 reports that damage was found; the tree holds four damaged files.
  EXPECT_EQ(one.status, 1);
  EXPECT_EQ(eight.status, 1);
  EXPECT_EQ(test::WithoutBlockLines(one.out), tree_.RecursiveListing());
  // Block lines included: each file's lines stay together, before its verdict.
  EXPECT_EQ(one.out, eight.out);
  // The search text spans a line break, so it also proves that the block line stands directly
  // before the verdict of its own file.
  EXPECT_NE(one.out.find("block:image data\ndamaged\t" + tree_.Shown({"sub", "d_bad.gif"})),
            std::string::npos)
      << one.out;

  const auto top = Kzcheck(dir_, {"check", "--jobs", "3", tree_.argument()});
  EXPECT_EQ(top.status, 1);
  EXPECT_EQ(top.out, tree_.TopListing()) << "without -r the subfolders are passed over";
}

// Line i of the JSON run is paired with line i of the expected listing, so the order is checked
// along with the fields.
TEST_F(BatchTest, JsonLinesParseBackAndAgreeWithTheListing) {
  const auto listing = Lines(tree_.RecursiveListing());
  const auto run = Kzcheck(dir_, {"check", "-r", "--json", tree_.argument()});
  EXPECT_EQ(run.status, 1);
  const auto lines = Lines(run.out);
  ASSERT_EQ(lines.size(), listing.size()) << run.out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const auto object = test::ParseJsonObject(lines[i]);
    ASSERT_TRUE(object.has_value()) << lines[i];
    // The verdict is the text before the first tab and the path is the text after it.
    const std::string verdict = listing[i].substr(0, listing[i].find('\t'));
    const std::string path = listing[i].substr(listing[i].find('\t') + 1);
    EXPECT_EQ(object->at("path").text, path) << lines[i];
    EXPECT_EQ(object->at("verdict").text, verdict) << lines[i];
    // The path goes through char8_t so that std::filesystem reads it as UTF-8 even where the
    // narrow encoding differs; the size is then taken from the file on disk.
    EXPECT_EQ(object->at("bytes").number,
              static_cast<double>(std::filesystem::file_size(std::filesystem::path(
                  std::u8string(reinterpret_cast<const char8_t*>(path.data()), path.size())))))
        << lines[i];
    // The time taken varies from run to run, so only its type is checked.
    EXPECT_EQ(object->at("milliseconds").type, test::JsonValue::Type::kNumber) << lines[i];
    EXPECT_FALSE(object->at("beyond_limit").boolean) << lines[i];
    EXPECT_FALSE(object->at("strict_only").boolean) << lines[i];
    // A damaged verdict comes with what showed the damage.
    EXPECT_EQ(object->at("detail").type == test::JsonValue::Type::kString, verdict == "damaged")
        << lines[i];
    const std::string& format = object->at("format").text;
    const bool jpeg = path.ends_with(".jpg");
    const bool gif = path.ends_with(".gif");
    EXPECT_EQ(format, jpeg ? "jpeg" : gif ? "gif" : path.ends_with(".NEF") ? "raw" : "other");
  }
  // Index 5 is d_bad.gif: the four files of the root take 0 to 3 and c_good.gif takes 4. The size
  // check above guarantees that the index exists.
  const auto gif = test::ParseJsonObject(lines[5]);
  ASSERT_TRUE(gif.has_value());
  EXPECT_EQ(gif->at("detail").text, "offset:15 size:11 block:image data") << lines[5];
}

TEST_F(BatchTest, StrictAlsoCallsCutGifsAndUnexaminedJpegsDamaged) {
  // Encoded without a header segment and then cut in half, this JPEG passes as intact in a plain
  // check and is called damaged under --strict.
  const Bytes bare = test::EncodeJpeg(120, 90, test::JpegHeader::None, test::Content::Noisy, 90);
  test::WriteAll(dir_.path() / "bare_cut.jpg", Bytes(bare.begin(), bare.begin() + bare.size() / 2));
  const std::string noEnd = tree_.Shown({"sub", "deeper", "f_noend.gif"});
  const std::string bareCut = Out("bare_cut.jpg");
  struct Case {
    std::vector<std::string> options;
    int status;
    std::string lines;
  };
  const auto cases = std::to_array<Case>({
      {{}, 0, "intact\t" + noEnd + "\nintact\t" + bareCut + "\n"},
      {{"--strict"}, 1, "damaged\t" + noEnd + "\ndamaged\t" + bareCut + "\n"},
  });
  for (const Case& c : cases) {
    std::vector<std::string> args = {"check"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The options go in before the two paths, and the paths keep the order in which the expected
    // lines list them.
    args.insert(args.end(), {noEnd, bareCut});
    const auto run = Kzcheck(dir_, args);
    EXPECT_EQ(run.status, c.status) << c.lines;
    EXPECT_EQ(test::WithoutBlockLines(run.out), c.lines);
  }
  const auto json = Kzcheck(dir_, {"check", "--strict", "--json", noEnd, bareCut});
  for (const std::string& line : Lines(json.out)) {
    const auto object = test::ParseJsonObject(line);
    ASSERT_TRUE(object.has_value()) << line;
    // The flag is true here because the plain run above accepts both files; in the plain JSON test
    // it is false even for damaged ones.
    EXPECT_TRUE(object->at("strict_only").boolean) << line;
    EXPECT_FALSE(object->at("detail").text.empty()) << line;
  }
}

TEST_F(BatchTest, ExitCodes) {
  const std::string good = tree_.Shown({"a_good.jpg"});
  const std::string bad = tree_.Shown({"b_bad.jpg"});
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 0 means nothing damaged was left, 1 that damage was found or could not be repaired, and
  // 2 a bad command line or a path that cannot be read. A missing file gives 2 although the other
  // argument is good. In "--jobs" followed by the path, the path is taken as the count. --dry-run
  // is refused for check, and --json for repair.
  const auto cases = std::to_array<Case>({
      {{"check", good, tree_.Shown({"notes.txt"})}, 0},
      {{"check", "-r", "--jobs", "2", tree_.Shown({"sub", "deeper"})}, 1},
      {{"check", Out("missing.jpg"), good}, 2},
      {{"check", "--jobs", "0", good}, 2},
      {{"check", "--jobs", good}, 2},
      {{"check", "--frobnicate", good}, 2},
      {{"check", "-r"}, 2},
      {{"check", "--dry-run", good}, 2},
      {{"repair", "--json", bad}, 2},
      {{"repair", "--dry-run", good}, 0},
      {{"repair", "--dry-run", tree_.Shown({"sub", "deeper", "e_bad.jpg"})}, 1},
  });
  for (const Case& c : cases)
    EXPECT_EQ(Kzcheck(dir_, c.args).status, c.status) << ::testing::PrintToString(c.args);
}

TEST_F(BatchTest, RepairBelowAnOutputFolderKeepsTheTree) {
  // Taken before the first repair, so the later comparison covers names and bytes of the whole
  // tree.
  const auto before = test::Snapshot(tree_.root());
  const std::string out = Out("out");
  const auto run =
      Kzcheck(dir_, {"repair", "-r", "--jobs", "4", "--out-dir", out, tree_.argument()});
  EXPECT_EQ(run.status, 1) << "e_bad.jpg holds nothing to recover";
  // The separator is a wide character on Windows, hence the cast before it joins a std::string.
  const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
  const std::string below = out + separator;
  const std::string sub = below + "sub" + separator;
  // A repaired line names the new copy first and its source second. The copies keep their folder
  // relative to the tree's root, so sub is created directly below the output folder and the root's
  // own name is left out.
  const std::string expected =
      "intact\t" + tree_.Shown({"a_good.jpg"}) + "\nrepaired\t" + below + "b_bad_Repaired.jpg\t" +
      tree_.Shown({"b_bad.jpg"}) + "\nunsupported\t" + tree_.Shown({"notes.txt"}) +
      "\nunsupported\t" + tree_.Shown({"raw.NEF"}) + "\nintact\t" +
      tree_.Shown({"sub", "c_good.gif"}) + "\nrepaired\t" + sub + "d_bad_Repaired.gif\t" +
      tree_.Shown({"sub", "d_bad.gif"}) + "\nnot-repaired\tnothing intact to recover\t" +
      tree_.Shown({"sub", "deeper", "e_bad.jpg"}) + "\nintact\t" +
      tree_.Shown({"sub", "deeper", "f_noend.gif"}) + "\nintact\t" +
      tree_.Shown({"sub", Utf8(u8"\u00dcn\u00ef.jpg")}) + "\nrepaired\t" + sub +
      Utf8(u8"\u5199\u771f_Repaired.jpg") + "\t" +
      tree_.Shown({"sub", Utf8(u8"\u5199\u771f.jpg")}) + "\n";
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(test::Snapshot(tree_.root()), before) << "the tree itself is left alone";
  const std::filesystem::path outDir = dir_.path() / "out";
  // The repaired GIF is predictable byte for byte, so it is compared in full.
  EXPECT_EQ(test::ReadAll(outDir / "sub" / "d_bad_Repaired.gif"), tree_.repairedGif);
  // The JPEG copies are the recovered thumbnail enlarged by the library: pictures of their own.
  for (const auto& copy : {outDir / "b_bad_Repaired.jpg",
                           outDir / "sub" / std::filesystem::path(u8"\u5199\u771f_Repaired.jpg")}) {
    const Bytes bytes = test::ReadAll(copy);
    // Stops the test before the two bytes below are indexed; FF D8 is the marker that opens a
    // JPEG.
    ASSERT_GT(bytes.size(), 2u) << copy;
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
  }
  // The folder deeper is absent because nothing in it was repaired; creating it anyway would make
  // the count 5.
  EXPECT_EQ(test::Snapshot(outDir).size(), 4u) << "three copies and the folder sub";

  // A second run never writes over the first copies: the next numbered names are taken.
  const auto outBefore = test::Snapshot(outDir);
  const auto again = Kzcheck(dir_, {"repair", "-r", "--out-dir", out, tree_.argument()});
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.out.find("repaired\t" + sub + "d_bad_Repaired_0.gif\t"), std::string::npos)
      << again.out;
  const auto outAfter = test::Snapshot(outDir);
  // Walks the earlier snapshot only, so new files are allowed while a changed or vanished one
  // fails.
  for (const auto& [name, bytes] : outBefore) {
    ASSERT_TRUE(outAfter.contains(name)) << name;
    EXPECT_EQ(outAfter.at(name), bytes) << name;
  }
  // A file argument's copy goes straight below the output folder (where the second run has
  // taken _0).
  const auto file = Kzcheck(dir_, {"repair", "--out-dir", out, tree_.Shown({"b_bad.jpg"})});
  // The single argument could be repaired, so the status is 0, unlike the runs over the tree,
  // where e_bad.jpg stays damaged.
  EXPECT_EQ(file.status, 0);
  EXPECT_EQ(file.out,
            "repaired\t" + below + "b_bad_Repaired_1.jpg\t" + tree_.Shown({"b_bad.jpg"}) + "\n");
}

TEST_F(BatchTest, CheckAndDryRunWriteNothing) {
  const auto before = test::Snapshot(tree_.root());
  const std::string out = Out("out");
  // The snapshot is compared after each run, which ties a stray write to the arguments that caused
  // it. All four runs end with 1: the checks find damage, and the dry repairs meet e_bad.jpg,
  // which cannot be recovered.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"check", "-r", tree_.argument()},
           {"check", "-r", "--json", "--strict", tree_.argument()},
           {"repair", "-r", "--dry-run", tree_.argument()},
           {"repair", "-r", "--dry-run", "--out-dir", out, tree_.argument()}}) {
    const auto run = Kzcheck(dir_, args);
    EXPECT_EQ(run.status, 1) << ::testing::PrintToString(args);
    EXPECT_EQ(test::Snapshot(tree_.root()), before) << ::testing::PrintToString(args);
    // Even the empty output folder must not be created by a dry run.
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out")) << ::testing::PrintToString(args);
  }
  // Without --out-dir the copy would be placed beside its source, so the announced path lies
  // inside the tree.
  const auto beside = Kzcheck(dir_, {"repair", "--dry-run", tree_.Shown({"b_bad.jpg"})});
  EXPECT_EQ(beside.out, "would-repair\t" + tree_.Shown({"b_bad_Repaired.jpg"}) + "\t" +
                            tree_.Shown({"b_bad.jpg"}) + "\n");
}

// Larger than an analyzer reads: a clean JPEG lengthened by comment segments after its first
// segment (so that its start is one the check examines).
Bytes Lengthened(const Bytes& jpeg, std::size_t atLeast) {
  // The file opens with two marker bytes, then the first segment's marker at 2 and its big-endian
  // length at 4. That length counts its own two bytes but not the marker, so a length of 16 puts
  // the end at 20.
  const auto firstSegmentEnd = static_cast<long>(4 + ((jpeg[4] << 8) | jpeg[5]));
  Bytes result(jpeg.begin(), jpeg.begin() + firstSegmentEnd);
  // FF FE starts a comment segment and FF FF is the largest length it can state. The length
  // includes itself, so with the marker the segment takes 2 + 65535 = 65537 bytes.
  const Bytes segment = [] {
    Bytes s = {0xFF, 0xFE, 0xFF, 0xFF};
    s.resize(2 + 0xFFFF, 'c');
    return s;
  }();
  // The sum counts the first segment twice, once in result and once in jpeg, so the finished file
  // can be shorter than atLeast by up to the size of that segment.
  while (result.size() + jpeg.size() < atLeast)
    result.insert(result.end(), segment.begin(), segment.end());
  result.insert(result.end(), jpeg.begin() + firstSegmentEnd, jpeg.end());
  return result;
}

TEST_F(BatchTest, FilesBeyondTheServicesLimitAreCheckedByStreaming) {
  constexpr std::size_t kLimit = 52432896;
  const Bytes main = test::EncodeJpeg(400, 300, test::JpegHeader::Jfif, test::Content::Noisy, 90);
  // The extra main.size() keeps both files above kLimit: it covers the small shortfall of
  // Lengthened and the half of main that the cut version loses.
  const Bytes large = Lengthened(main, kLimit + main.size());
  test::WriteAll(dir_.path() / "large_good.jpg", large);
  test::WriteAll(dir_.path() / "large_cut.jpg",
                 Bytes(large.begin(), large.end() - static_cast<long>(main.size() / 2)));
  const auto run = Kzcheck(dir_, {"check", Out("large_cut.jpg"), Out("large_good.jpg")});
  EXPECT_EQ(run.status, 1);
  // The lines follow the order of the arguments, with the cut file first.
  EXPECT_EQ(run.out, "damaged\tbeyond-limit\t" + Out("large_cut.jpg") + "\nintact\tbeyond-limit\t" +
                         Out("large_good.jpg") + "\n");
  const auto json = Kzcheck(dir_, {"check", "--json", Out("large_cut.jpg")});
  const auto object = test::ParseJsonObject(json.out);
  ASSERT_TRUE(object.has_value()) << json.out;
  EXPECT_TRUE(object->at("beyond_limit").boolean);
  // Uses the same integer division as the cut above, so an odd size rounds the same way in both
  // places.
  EXPECT_EQ(object->at("bytes").number, static_cast<double>(large.size() - main.size() / 2));
  const auto repair = Kzcheck(dir_, {"repair", "--dry-run", Out("large_cut.jpg")});
  // A damaged file of this size can be checked but not repaired, and the dry run says so instead
  // of announcing a copy.
  EXPECT_EQ(repair.out, "not-repaired\tbeyond the service's limit\t" + Out("large_cut.jpg") + "\n");
}

}  // namespace
}  // namespace kz
