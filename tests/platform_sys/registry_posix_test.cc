// The POSIX registry store itself: its files, spelling as the sqlite3 tool shows it, durability
// of each write, and concurrent writers on a fresh store.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>

#include "child.h"
#include "registry_fixture.h"

namespace kz::platform {
namespace {

using test::Child;
using test::RunHelper;

TEST_F(RegistryTest, StoreIsPrivateAndKeepsTheFirstSpelling) {
  {
    auto key = RegistryKey::Create(u"Software\\Kavroz\\K\u00FCche");
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->SetString(u"FullFileName", Bytes(u"first")).ok());
  }
  auto key = RegistryKey::Open(u"SOFTWARE\\kavroz\\K\u00DCCHE");
  ASSERT_TRUE(key.ok());
  ASSERT_TRUE(key->SetString(u"FULLFILENAME", Bytes(u"second")).ok());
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

  struct stat file_info {
  }, dir_info{};
  ASSERT_EQ(stat(StoreFile().c_str(), &file_info), 0);
  ASSERT_EQ(stat((data_.path() / "KZImgRepair").c_str(), &dir_info), 0);
  EXPECT_EQ(file_info.st_mode & 0777, 0600u);
  EXPECT_EQ(dir_info.st_mode & 0777, 0700u);
}

TEST_F(RegistryTest, CrashBetweenTwoWritesLosesNothingAlreadyWritten) {
  Child writer({"registry-write-then-hang", key_utf8_, "FullFileName", "C:\\a.jpg",
                "FullRepairedFileName", "C:\\a_Repaired.jpg"});
  ASSERT_EQ(writer.ReadLine(), "ready");
  writer.Kill();
  const auto first = Read(key_, u"FullFileName");
  ASSERT_TRUE(first.ok()) << first.status().context();
  EXPECT_EQ(first->data, Bytes(u"C:\\a.jpg"));
  EXPECT_EQ(Read(key_, u"FullRepairedFileName").status().code(), StatusCode::kNotFound);
  // The killed writer left the store usable for the next one.
  ASSERT_EQ(RunHelper({"registry-write", key_utf8_, "FullRepairedFileName", "x"}).first, 0);
  EXPECT_EQ(Read(key_, u"FullRepairedFileName")->data, Bytes(u"x"));
}

TEST_F(RegistryTest, ConcurrentWritersOnAFreshStoreAllSucceed) {
  std::vector<std::unique_ptr<Child>> writers;
  for (int i = 0; i < 8; ++i)
    writers.push_back(std::make_unique<Child>(std::vector<std::string>{
        "registry-write", key_utf8_, "V" + std::to_string(i), "value " + std::to_string(i)}));
  for (auto& w : writers) {
    const int status = w->Wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  for (int i = 0; i < 8; ++i) {
    const auto value = Read(key_, u"V" + Utf8ToUtf16(std::to_string(i)).value());
    ASSERT_TRUE(value.ok()) << i;
    EXPECT_EQ(value->data, Bytes(u"value " + Utf8ToUtf16(std::to_string(i)).value()));
  }
}

// A store that refuses one value's write (a trigger as the fault) keeps the pair as it was.
TEST_F(RegistryTest, PairIsWrittenWholeOrNotAtAll) {
  {
    auto key = RegistryKey::Create(key_);
    ASSERT_TRUE(key.ok());
    const auto name = Bytes(u"old.jpg");
    const auto repaired = Bytes(u"old_Repaired.jpg");
    const RegistryString old[] = {{u"FullFileName", name}, {u"FullRepairedFileName", repaired}};
    ASSERT_TRUE(key->SetStrings(old).ok());
  }
  const std::string refuse =
      "sqlite3 '" + StoreFile() +
      "' \"CREATE TRIGGER refuse BEFORE UPDATE ON value WHEN new.name = 'FullRepairedFileName'"
      " BEGIN SELECT RAISE(ABORT, 'refused'); END\"";
  ASSERT_EQ(std::system(refuse.c_str()), 0);

  auto key = RegistryKey::Open(key_);
  ASSERT_TRUE(key.ok());
  const auto name = Bytes(u"new.jpg");
  const auto repaired = Bytes(u"new_Repaired.jpg");
  const RegistryString pair[] = {{u"FullFileName", name}, {u"FullRepairedFileName", repaired}};
  EXPECT_FALSE(key->SetStrings(pair).ok());
  const auto name_now = Read(key_, u"FullFileName");
  const auto repaired_now = Read(key_, u"FullRepairedFileName");
  ASSERT_TRUE(name_now.ok() && repaired_now.ok()) << name_now.status().context();
  EXPECT_EQ(name_now->data, Bytes(u"old.jpg"));
  EXPECT_EQ(repaired_now->data, Bytes(u"old_Repaired.jpg"));
  // The store is not left inside the failed transaction: the next write goes through.
  ASSERT_TRUE(key->SetString(u"FullFileName", name).ok());
  EXPECT_EQ(Read(key_, u"FullFileName")->data, name);
}

}  // namespace
}  // namespace kz::platform
