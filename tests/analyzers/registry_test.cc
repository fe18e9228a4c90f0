/*
 * Exercises the choice of an analyzer by file extension and the reading of a file into memory for
 * that analyzer. The registry tests go through the shared AnalyzerRegistry instance: a path is
 * classified to an ImageKind, the kind gives an analyzer, and a repair by path has to stop before
 * output when the kind has no repair. The file input tests replace the real analyzer with a probe
 * that keeps the bytes it receives, so they show the bounds of the read itself. Paths reach the
 * library as UTF-16, while fixtures write through std::filesystem.
 */
#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

#include "analyzers/analyzer_registry.h"
#include "analyzers/gif_analyzer.h"
#include "analyzers/image_file_input.h"
#include "analyzers/image_kind.h"
#include "analyzers/jpg_analyzer.h"
#include "analyzers/raw_analyzer.h"
#include "fixtures.h"

namespace kz {
namespace {

using test::Bytes;

// Widens char by char with no decoding, so the result names the same file only while the path is
// ASCII.
std::u16string U16(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

TEST(AnalyzerRegistry, ClassifiesByTheLastComponentsExtension) {
  struct Case {
    const char16_t* path;
    ImageKind kind;
  };
  // The rows with a dot in a folder name show that an extension counts only after the last
  // separator, where slash, backslash and the drive colon all separate. In "/pics.jpg/photo" the
  // last component is "photo", which has no dot, so the path is Unsupported although ".jpg" occurs
  // in it.
  const auto cases = std::to_array<Case>({
      {u"photo.JPG", ImageKind::Jpeg},
      {u"scan.jpeg", ImageKind::Jpeg},
      {u"D:\\photos\\IMG_0001.JpEg", ImageKind::Jpeg},
      {u"a.gif", ImageKind::Gif},
      {u"a.gi", ImageKind::Unsupported},
      {u"IMG_0001.nef", ImageKind::Raw},
      {u"scan.tif", ImageKind::Raw},
      {u"scan.TIFF", ImageKind::Raw},
      {u"/mnt/x/shot.x3f", ImageKind::Raw},
      {u"x.jpe", ImageKind::Unsupported},
      {u"x.png", ImageKind::Unsupported},
      {u"no dot at all", ImageKind::Unsupported},
      {u"C:\\pics.old\\photo", ImageKind::Unsupported},
      {u"/pics.jpg/photo", ImageKind::Unsupported},
      {u"C:.jpg", ImageKind::Jpeg},  // an empty name after the drive, extension ".jpg"
      {u"C:x.jpg", ImageKind::Jpeg},
      {u"a.jpg123456789", ImageKind::Unsupported},   // 9 after the dot: passes the length test
      {u"a.jpg1234567890", ImageKind::Unsupported},  // 10 after the dot: fails it
      {u"\u00e9t\u00e9.gif", ImageKind::Gif},
  });
  const AnalyzerRegistry& registry = AnalyzerRegistry::Instance();
  // The path is narrowed for the failure message alone; the comparison uses the UTF-16 text.
  for (const Case& c : cases)
    EXPECT_EQ(registry.ClassifyPath(c.path), c.kind)
        << std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path));
  EXPECT_TRUE(registry.IsRawExtension(u".cr2"));
  EXPECT_TRUE(registry.IsRawExtension(u".3fr"));
  EXPECT_FALSE(registry.IsRawExtension(u".TI")) << "fewer than 4 characters";
  EXPECT_FALSE(registry.IsRawExtension(u"TIFF")) << "no dot";
}

TEST(AnalyzerRegistry, HoldsOneAnalyzerPerKind) {
  const AnalyzerRegistry& registry = AnalyzerRegistry::Instance();
  // A dynamic_cast of a null pointer gives null, so one expectation catches both a kind without an
  // analyzer and a kind with an analyzer of the wrong class.
  EXPECT_NE(dynamic_cast<CJPGAnalyzer*>(registry.FindAnalyzer(ImageKind::Jpeg)), nullptr);
  EXPECT_NE(dynamic_cast<CRAWAnalyzer*>(registry.FindAnalyzer(ImageKind::Raw)), nullptr);
  EXPECT_NE(dynamic_cast<CGIFAnalyzer*>(registry.FindAnalyzer(ImageKind::Gif)), nullptr);
  EXPECT_EQ(registry.FindAnalyzer(ImageKind::Unsupported), nullptr);
  // The cast passes a bare number as a kind; the lookup has to answer null for it as well.
  EXPECT_EQ(registry.FindAnalyzer(static_cast<ImageKind>(5)), nullptr);
}

TEST(AnalyzerRegistry, ConcurrentFirstCallsShareOneRegistry) {
  // The vector has its full size before a thread starts and never grows, so the references to its
  // elements stay valid and each thread writes a slot of its own without a lock.
  std::vector<const AnalyzerRegistry*> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = &AnalyzerRegistry::Instance(); });
  // The joins have to come before the slots are read: they end the threads' writes and order them
  // before the comparison.
  for (auto& thread : threads) thread.join();
  for (const auto* registry : seen) EXPECT_EQ(registry, seen.front());
}

TEST(AnalyzerRegistry, RepairByPathOfAnUnsupportedOrRawFileWritesNothing) {
  test::TempDir dir;
  // The content is an encoded JPEG under both names, so the refusal must come from the extension
  // and not from bytes that fail to parse.
  const Bytes picture = test::EncodeJpeg(32, 32);
  for (const char* name : {"a.png", "a.NEF"}) {
    test::WriteAll(dir.path() / name, picture);
    const std::u16string path = U16((dir.path() / name).string());
    // The output, size and enlarge arguments start with marker values; finding 0xEE, 64 and 7
    // again after the call shows that the refused repair left them alone.
    Bytes output(64, 0xEE);
    std::int64_t size = 64;
    std::int32_t enlarge = 7;
    EXPECT_FALSE(AnalyzerRegistry::Instance().RepairFileByPath(path, 1000, output.data(), &size,
                                                               &enlarge, 1))
        << name;
    EXPECT_EQ(size, 64) << name;
    EXPECT_EQ(enlarge, 7) << name;
    EXPECT_EQ(output[0], 0xEE) << name;
    // The analyzer registered for Raw refuses the same JPEG bytes both by path and from memory.
    IImgAnalyzer* raw = AnalyzerRegistry::Instance().FindAnalyzer(ImageKind::Raw);
    EXPECT_FALSE(raw->CheckFile(path, static_cast<std::int64_t>(picture.size())));
    EXPECT_FALSE(raw->CheckData(picture.data(), static_cast<std::int64_t>(picture.size())));
  }
}

// Records what the file road hands to the analyzer.
class ProbeAnalyzer final : public IImgAnalyzer {
 public:
  using IImgAnalyzer::CheckData;
  using IImgAnalyzer::CheckFile;
  int calls = 0;
  // Stays -1 until a call is recorded, which is the length the table expects for refused reads.
  std::int64_t length = -1;
  // Starts at a value other than 0, so a 0 found later must have been read from the input's
  // buffer.
  std::uint8_t byteAfter = 0xEE;
  Bytes bytes;

  bool CheckFile(std::u16string, std::int64_t) override { return false; }
  bool CheckData(const std::uint8_t* data, std::int64_t n) override { return Record(data, n); }
  bool RepairFile(std::u16string, std::int64_t, std::uint8_t*, std::int64_t*, std::int32_t*,
                  std::int32_t) override {
    return false;
  }
  bool RepairData(const std::uint8_t* data, std::int64_t n, std::uint8_t*, std::int64_t*,
                  std::int32_t*, std::int32_t) override {
    return Record(data, n);
  }

 protected:
  bool CheckFileWith(std::u16string, std::int64_t, const CheckOptions&) override { return false; }
  bool CheckDataWith(const std::uint8_t* data, std::int64_t n, const CheckOptions&) override {
    return Record(data, n);
  }

 private:
  // Reads data[n], one byte past the given length, so the caller's buffer must hold at least n + 1
  // bytes. It returns true for any input, which leaves a false result in the tests to the file
  // input alone.
  bool Record(const std::uint8_t* data, std::int64_t n) {
    ++calls;
    length = n;
    bytes.assign(data, data + n);
    byteAfter = data[n];
    return true;
  }
};

TEST(ImageFileInput, ReadsUpToTheRequestedSize) {
  test::TempDir dir;
  const Bytes content = {1, 2, 3, 4, 5, 6, 7, 8};
  test::WriteAll(dir.path() / "f.gif", content);
  test::WriteAll(dir.path() / "empty.gif", {});
  const std::u16string path = U16((dir.path() / "f.gif").string());
  struct Case {
    const char* name;
    std::u16string path;
    std::int64_t fileSize;
    bool read;
    std::int64_t length;
  };
  const auto cases = std::to_array<Case>({
      {"whole file", path, 8, true, 8},
      {"size above the file's", path, 1000, true, 8},
      {"exactly the buffer size", path, ImageBufferSize, true, 8},
      {"part of the file", path, 3, true, 3},
      {"one byte above the buffer size", path, ImageBufferSize + 1, false, -1},
      {"negative size", path, -1, false, -1},
      {"size 0", path, 0, false, -1},
      {"empty file", U16((dir.path() / "empty.gif").string()), 8, false, -1},
      {"missing file", U16((dir.path() / "none.gif").string()), 8, false, -1},
  });
  for (const Case& c : cases) {
    // A fresh input and probe for each row keep the call count and the recorded length from
    // carrying over.
    ImageFileInput input;
    ProbeAnalyzer probe;
    EXPECT_EQ(input.CheckFile(probe, c.path, c.fileSize, {}), c.read) << c.name;
    EXPECT_EQ(probe.calls, c.read ? 1 : 0) << c.name;
    EXPECT_EQ(probe.length, c.length) << c.name;
    if (c.read) {
      EXPECT_EQ(probe.bytes, Bytes(content.begin(), content.begin() + c.length)) << c.name;
    }
    // Two rows get here, the sizes 8 and 3. With size 3 the file's next byte is 4, so a 0 after
    // the data shows that the byte comes from the reader and not from the file.
    if (c.read && c.fileSize == c.length) {
      EXPECT_EQ(probe.byteAfter, 0) << c.name << ": a complete read ends in a zero byte";
    }
  }
}

TEST(ImageFileInput, RepairNeedsAnOutputOfTenBytesBeforeReading) {
  test::TempDir dir;
  test::WriteAll(dir.path() / "f.gif", {1, 2, 3});
  const std::u16string path = U16((dir.path() / "f.gif").string());
  ImageFileInput input;
  // A capacity of 9 is refused before the probe is called, and 10 is accepted. The probe never
  // touches the size, so it keeps its value in both rounds.
  for (const std::int64_t capacity : {9, 10}) {
    ProbeAnalyzer probe;
    std::uint8_t output[16];
    std::int64_t size = capacity;
    std::int32_t enlarge = 1;
    EXPECT_EQ(input.RepairFile(probe, path, 3, output, &size, &enlarge, 1), capacity == 10);
    EXPECT_EQ(probe.calls, capacity == 10 ? 1 : 0) << capacity;
    EXPECT_EQ(size, capacity);
  }
  // A null output is refused even though the stated size of 100 would be enough.
  ProbeAnalyzer probe;
  std::int64_t size = 100;
  std::int32_t enlarge = 1;
  EXPECT_FALSE(input.RepairFile(probe, path, 3, nullptr, &size, &enlarge, 1));
  EXPECT_EQ(probe.calls, 0);
}

}  // namespace
}  // namespace kz
