// The per-user registry store across processes: exact bytes, names without regard to case,
// durability of each write, and concurrent writers.
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "child.h"
#include "platform/text.h"

namespace kz::platform {
namespace {

using test::Child;
using test::RunHelper;
using test::TempDir;

const std::u16string kKey = u"SOFTWARE\\KAVROZ\\Kavroz Fennicor\\KZImgRepair";
const std::string kKeyUtf8 = "SOFTWARE\\KAVROZ\\Kavroz Fennicor\\KZImgRepair";

std::vector<std::byte> Bytes(const std::u16string& text) {
  const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
  return {bytes.begin(), bytes.end()};
}

std::string Hex(const std::vector<std::byte>& bytes) {
  std::string out;
  char two[3];
  for (std::byte b : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(b));
    out += two;
  }
  return out;
}

class RegistryTest : public ::testing::Test {
 protected:
  // Each test has a store of its own; helpers inherit the variable.
  void SetUp() override { setenv("XDG_DATA_HOME", data_.path().c_str(), 1); }
  std::string StoreFile() const { return (data_.path() / "KZImgRepair/registry.sqlite3").string(); }

  Result<RegistryValue> Read(const std::u16string& key, const std::u16string& name) {
    auto opened = RegistryKey::Open(key);
    if (!opened.ok()) return opened.status();
    return opened->Query(name);
  }

  TempDir data_{"registry"};
};

TEST_F(RegistryTest, ValueWrittenByOneProcessIsReadByAnotherWithItsExactBytes) {
  const std::u16string path = u"D:\\x\\11.jpg";
  ASSERT_EQ(path.size(), 11u);
  ASSERT_EQ(RunHelper({"registry-write", kKeyUtf8, "FullFileName", "D:\\x\\11.jpg"}).first, 0);
  const auto value = Read(kKey, u"FullFileName");
  ASSERT_TRUE(value.ok()) << value.status().context();
  EXPECT_EQ(value->type, static_cast<std::uint32_t>(RegistryType::kString));
  EXPECT_EQ(value->data.size(), 22u);  // no terminator added
  EXPECT_EQ(value->data, Bytes(path));

  // And the other way round, with an empty value, which stays empty rather than absent.
  {
    auto key = RegistryKey::Create(kKey);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->SetString(u"FullRepairedFileName", {}).ok());
    const std::u16string repaired = u"D:\\x\\11_Repaired.jpg";
    ASSERT_TRUE(key->SetString(u"Other", Bytes(repaired)).ok());
  }
  EXPECT_EQ(RunHelper({"registry-read", kKeyUtf8, "FullRepairedFileName"}).second, "1 0 \n");
  EXPECT_EQ(RunHelper({"registry-read", kKeyUtf8, "Other"}).second,
            "1 40 " + Hex(Bytes(u"D:\\x\\11_Repaired.jpg")) + "\n");
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCaseAndKeepTheirFirstSpelling) {
  {
    auto key = RegistryKey::Create(u"Software\\Kavroz\\K\u00FCche");
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->SetString(u"FullFileName", Bytes(u"first")).ok());
  }
  auto key = RegistryKey::Open(u"SOFTWARE\\kavroz\\K\u00DCCHE");
  ASSERT_TRUE(key.ok()) << key.status().context();
  ASSERT_TRUE(key->SetString(u"FULLFILENAME", Bytes(u"second")).ok());
  const auto value = key->Query(u"fullfilename");
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->data, Bytes(u"second"));
  ASSERT_TRUE(key->Close().ok());

  // One key chain and one value, spelt as first given, as the sqlite3 tool shows them.
  const std::string command = "sqlite3 '" + StoreFile() +
                              "' \"select group_concat(name, '|') from key;"
                              " select name || ':' || type || ':' || length(data) from value\"";
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[512] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  EXPECT_EQ(std::string(buffer, n),
            "Software|Kavroz|K\xC3\xBC"
            "che\nFullFileName:1:12\n");
}

TEST_F(RegistryTest, OpenCreateAndQueryReportWhatIsMissingOrForbidden) {
  EXPECT_EQ(RegistryKey::Open(kKey).status().code(), StatusCode::kNotFound);
  auto created = RegistryKey::Create(kKey);
  ASSERT_TRUE(created.ok());
  // Created with write access only, as KEY_WRITE: it cannot be read through.
  EXPECT_EQ(created->Query(u"FullFileName").status().code(), StatusCode::kAccessDenied);
  EXPECT_EQ(Read(kKey, u"FullFileName").status().code(), StatusCode::kNotFound);
  for (const std::u16string bad : {u"", u"\\A", u"A\\", u"A\\\\B"})
    EXPECT_EQ(RegistryKey::Create(bad).status().code(), StatusCode::kInvalidArgument);
  // The parents of a created key exist as keys of their own.
  EXPECT_TRUE(RegistryKey::Open(u"SOFTWARE\\KAVROZ").ok());
  // The store is private to its user.
  struct stat file_info {
  }, dir_info{};
  ASSERT_EQ(stat(StoreFile().c_str(), &file_info), 0);
  ASSERT_EQ(stat((data_.path() / "KZImgRepair").c_str(), &dir_info), 0);
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, CrashBetweenTwoWritesLosesNothingAlreadyWritten) {
  Child writer({"registry-write-then-hang", kKeyUtf8, "FullFileName", "C:\\a.jpg",
                "FullRepairedFileName", "C:\\a_Repaired.jpg"});
  ASSERT_EQ(writer.ReadLine(), "ready");
  writer.Kill();
  const auto first = Read(kKey, u"FullFileName");
  ASSERT_TRUE(first.ok()) << first.status().context();
  EXPECT_EQ(first->data, Bytes(u"C:\\a.jpg"));
  EXPECT_EQ(Read(kKey, u"FullRepairedFileName").status().code(), StatusCode::kNotFound);
  // The killed writer left the store usable for the next one.
  ASSERT_EQ(RunHelper({"registry-write", kKeyUtf8, "FullRepairedFileName", "x"}).first, 0);
  EXPECT_EQ(Read(kKey, u"FullRepairedFileName")->data, Bytes(u"x"));
}

TEST_F(RegistryTest, ConcurrentWritersOnAFreshStoreAllSucceed) {
  std::vector<std::unique_ptr<Child>> writers;
  for (int i = 0; i < 8; ++i)
    writers.push_back(std::make_unique<Child>(std::vector<std::string>{
        "registry-write", kKeyUtf8, "V" + std::to_string(i), "value " + std::to_string(i)}));
  for (auto& w : writers) {
    const int status = w->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (int i = 0; i < 8; ++i) {
    const auto value = Read(kKey, u"V" + Utf8ToUtf16(std::to_string(i)).value());
    ASSERT_TRUE(value.ok()) << i;
    EXPECT_EQ(value->data, Bytes(u"value " + Utf8ToUtf16(std::to_string(i)).value()));
  }
}

}  // namespace
}  // namespace kz::platform
