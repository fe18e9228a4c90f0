// The batch walk over what only POSIX has: a FIFO (never opened for reading), a file without
// read permission, a name that is no UTF-8, symbolic links to a file, to an ancestor folder and
// to themselves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "batch_tree.h"
#include "fixtures.h"
#include "json_object.h"
#include "kzcheck_run.h"

namespace kz {
namespace {

using test::Kzcheck;

// Adds its entries to the folder sub, which the BatchTree constructor has already created, so
// tree_ must be built before this constructor's body runs. The listings of BatchTree do not
// include these additions, and the tests look for single lines instead of comparing whole output.
class BatchPosixTest : public ::testing::Test {
 protected:
  BatchPosixTest() : tree_(dir_.path() / "tree") {
    const auto sub = tree_.Path({"sub"});
    EXPECT_EQ(mkfifo((sub / "fifo.jpg").c_str(), 0600), 0);
    test::WriteAll(sub / "locked.jpg", test::EncodeJpeg(40, 30));
    // The mode is cleared after the write, since a file without permissions could not be opened
    // for writing by an ordinary user.
    chmod((sub / "locked.jpg").c_str(), 0);
    // The byte 0xFF cannot occur in UTF-8, which makes the name undecodable. Splitting the literal
    // ends the hex escape before the letters.
    test::WriteAll(sub /
                       "bad\xff"
                       "name.jpg",
                   test::EncodeJpeg(40, 30));
    // A relative target is resolved from the link's own folder, so ".." in sub/deeper leads back
    // to sub, and "self" leads to itself.
    std::filesystem::create_symlink("..", sub / "deeper" / "loop");
    std::filesystem::create_symlink("self", sub / "self");
    std::filesystem::create_symlink("c_good.gif", sub / "link.gif");
  }
  // The superuser reads a file whatever its mode bits.
  static bool ModeBitsHold() { return geteuid() != 0; }

  test::TempDir dir_;
  test::BatchTree tree_;
};

TEST_F(BatchPosixTest, SpecialAndUnreachableEntriesAreListedWithTheirReason) {
  // For the superuser the locked file opens as usual and is a plain intact JPEG, so the expected
  // line depends on who runs the test.
  const std::string locked = (ModeBitsHold() ? "unreadable\tcannot be opened\t" : "intact\t") +
                             tree_.Shown({"sub", "locked.jpg"}) + "\n";
  // The undecodable byte is shown as EF BF BD, the UTF-8 form of the replacement character U+FFFD.
  const std::string common = "unreadable\tname not valid in the system's text encoding\t" +
                             tree_.Shown({"sub", "bad\xEF\xBF\xBDname.jpg"}) + "\n" + "intact\t" +
                             tree_.Shown({"sub", "c_good.gif"}) + "\n";
  const std::string afterDeeper =
      "unreadable\tnot a regular file\t" + tree_.Shown({"sub", "fifo.jpg"}) + "\n";

  const auto plain1 = Kzcheck(dir_, {"check", "-r", "--jobs", "1", tree_.argument()});
  const auto plain8 = Kzcheck(dir_, {"check", "-r", "--jobs", "8", tree_.argument()});
  EXPECT_EQ(plain1.status, 2) << "an unreadable entry";
  EXPECT_EQ(plain1.out, plain8.out);
  const std::string listing = test::WithoutBlockLines(plain1.out);
  for (const std::string& expected : {common, afterDeeper, locked})
    EXPECT_NE(listing.find(expected), std::string::npos) << expected << "\nin\n" << listing;
  EXPECT_EQ(listing.find("loop"), std::string::npos) << "links are not followed unless asked";
  EXPECT_EQ(listing.find("self"), std::string::npos);
  EXPECT_EQ(listing.find("link.gif"), std::string::npos);

  const auto follow1 = Kzcheck(dir_, {"check", "-r", "--follow", "--jobs", "1", tree_.argument()});
  const auto follow8 = Kzcheck(dir_, {"check", "-r", "--follow", "--jobs", "8", tree_.argument()});
  EXPECT_EQ(follow1.status, 2);
  EXPECT_EQ(follow1.out, follow8.out);
  const std::string followed = test::WithoutBlockLines(follow1.out);
  // Each line is looked for separately, so this checks the reasons and not the order; the order is
  // held by the comparison of one worker with eight.
  for (const std::string& expected :
       {"unreadable\tsymbolic link loop\t" + tree_.Shown({"sub", "deeper", "loop"}) + "\n",
        "intact\t" + tree_.Shown({"sub", "link.gif"}) + "\n",
        "unreadable\tsymbolic link leads nowhere\t" + tree_.Shown({"sub", "self"}) + "\n"})
    EXPECT_NE(followed.find(expected), std::string::npos) << expected << "\nin\n" << followed;
}

// Opening a FIFO for reading blocks until a writer appears, so a run that tried it would hang
// here. The good file after it must still be checked, while the status stays 2.
TEST_F(BatchPosixTest, ASpecialFileArgumentIsAnErrorNotARead) {
  const auto run =
      Kzcheck(dir_, {"check", tree_.Shown({"sub", "fifo.jpg"}), tree_.Shown({"a_good.jpg"})});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "intact\t" + tree_.Shown({"a_good.jpg"}) + "\n");
}

// The parser undoes the escapes and rejects raw control characters, so an unescaped tab or 0x01
// would fail the parse, and a wrong escape would fail the path comparison.
TEST_F(BatchPosixTest, JsonCarriesNamesWithQuotesBackslashesAndControlCharacters) {
  const std::string name = "q\"uote\\back\ttab\x01.jpg";
  test::WriteAll(dir_.path() / name, test::EncodeJpeg(40, 30));
  const auto run = Kzcheck(dir_, {"check", "--json", (dir_.path() / name).string()});
  EXPECT_EQ(run.status, 0);
  const auto object = test::ParseJsonObject(run.out);
  ASSERT_TRUE(object.has_value()) << run.out;
  EXPECT_EQ(object->at("path").text, (dir_.path() / name).string());
  EXPECT_EQ(object->at("verdict").text, "intact");
}

}  // namespace
}  // namespace kz
