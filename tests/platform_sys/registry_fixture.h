// A registry of its own for each test: on POSIX a private store (the helpers inherit the
// variable), and on every backend a key path that no other run uses, below the service's key.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "helpers.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/text.h"

namespace kz::platform {

inline std::vector<std::byte> Bytes(const std::u16string& text) {
  const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
  return {bytes.begin(), bytes.end()};
}

inline std::string Hex(const std::vector<std::byte>& bytes) {
  std::string out;
  char two[3];
  for (std::byte b : bytes) {
    std::snprintf(two, sizeof two, "%02x", static_cast<unsigned>(b));
    out += two;
  }
  return out;
}

// Wine's registry adds a terminating zero to REG_SZ data written without one; Windows and the
// POSIX store keep the bytes as given.
inline bool MayAddTerminator() {
  return PathSeparator() == u'\\';
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // putenv keeps the text itself, so it lives as long as the fixture.
    ASSERT_EQ(putenv(data_home_.data()), 0);
  }
  void TearDown() override {
    static char unset[] = "XDG_DATA_HOME=";
    putenv(unset);
  }
  std::string StoreFile() const { return (data_.path() / "KZImgRepair/registry.sqlite3").string(); }

  Result<RegistryValue> Read(const std::u16string& key, const std::u16string& name) {
    auto opened = RegistryKey::Open(key);
    if (!opened.ok()) return opened.status();
    return opened->Query(name);
  }

  test::TempDir data_{"registry"};
  std::string data_home_ = "XDG_DATA_HOME=" + data_.path().string();
  const std::string base_ = "SOFTWARE\\KAVROZ\\Kavroz Fennicor\\" + test::UniqueName("KZImgRepair");
  const std::string key_utf8_ = base_ + "\\KZImgRepair";
  const std::u16string key_ = AnsiToUtf16(key_utf8_).value();
  const std::u16string base_key_ = AnsiToUtf16(base_).value();
};

}  // namespace kz::platform
