// The per-user registry across processes: exact bytes, names without regard to case, and what
// is missing or forbidden.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include "registry_fixture.h"

namespace kz::platform {
namespace {

using test::RunHelper;

TEST_F(RegistryTest, ValueWrittenByOneProcessIsReadByAnotherWithItsExactBytes) {
  const std::u16string path = u"D:\\x\\11.jpg";
  ASSERT_EQ(path.size(), 11u);
  ASSERT_EQ(RunHelper({"registry-write", key_utf8_, "FullFileName", "D:\\x\\11.jpg"}).first, 0);
  const auto value = Read(key_, u"FullFileName");
  ASSERT_TRUE(value.ok()) << value.status().context();
  EXPECT_EQ(value->type, static_cast<std::uint32_t>(RegistryType::kString));
  auto expected = Bytes(path);
  if (MayAddTerminator() && value->data.size() == 24u) expected.resize(24);
  EXPECT_EQ(value->data.size(), expected.size());  // no terminator added
  EXPECT_EQ(value->data, expected);

  // And the other way round, with an empty value, which stays empty rather than absent.
  const std::u16string repaired = u"D:\\x\\11_Repaired.jpg";
  {
    auto key = RegistryKey::Create(key_);
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->SetString(u"FullRepairedFileName", {}).ok());
    ASSERT_TRUE(key->SetString(u"Other", Bytes(repaired)).ok());
  }
  const auto empty = RunHelper({"registry-read", key_utf8_, "FullRepairedFileName"});
  EXPECT_EQ(empty.first, 0);
  EXPECT_TRUE(empty.second == "1 0 \n" || (MayAddTerminator() && empty.second == "1 2 0000\n"))
      << empty.second;
  const auto other = RunHelper({"registry-read", key_utf8_, "Other"});
  const std::string hex = Hex(Bytes(repaired));
  EXPECT_TRUE(other.second == "1 40 " + hex + "\n" ||
              (MayAddTerminator() && other.second == "1 42 " + hex + "0000\n"))
      << other.second;
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCase) {
  {
    auto key = RegistryKey::Create(base_key_ + u"\\Kavroz\\K\u00FCche");
    ASSERT_TRUE(key.ok());
    ASSERT_TRUE(key->SetString(u"FullFileName", Bytes(u"first")).ok());
  }
  auto key = RegistryKey::Open(base_key_ + u"\\kAVROZ\\K\u00DCCHE");
  ASSERT_TRUE(key.ok()) << key.status().context();
  ASSERT_TRUE(key->SetString(u"FULLFILENAME", Bytes(u"second")).ok());
  const auto value = key->Query(u"fullfilename");
  ASSERT_TRUE(value.ok());
  auto expected = Bytes(u"second");
  if (MayAddTerminator() && value->data.size() == 14u) expected.resize(14);
  EXPECT_EQ(value->data, expected);
  ASSERT_TRUE(key->Close().ok());
  EXPECT_FALSE(key->is_open());
}

TEST_F(RegistryTest, OpenCreateAndQueryReportWhatIsMissingOrForbidden) {
  EXPECT_EQ(RegistryKey::Open(key_).status().code(), StatusCode::kNotFound);
  auto created = RegistryKey::Create(key_);
  ASSERT_TRUE(created.ok());
  // Created with write access only, as KEY_WRITE: it cannot be read through.
  EXPECT_EQ(created->Query(u"FullFileName").status().code(), StatusCode::kAccessDenied);
  EXPECT_EQ(Read(key_, u"FullFileName").status().code(), StatusCode::kNotFound);
  for (const std::u16string bad : {u"", u"\\A", u"A\\", u"A\\\\B"})
    EXPECT_EQ(RegistryKey::Create(bad).status().code(), StatusCode::kInvalidArgument);
  // The parents of a created key exist as keys of their own.
  EXPECT_TRUE(RegistryKey::Open(base_key_).ok());
  EXPECT_TRUE(RegistryKey::Open(u"SOFTWARE\\KAVROZ").ok());
}

}  // namespace
}  // namespace kz::platform
