// A running service for one test: its own object directory and registry, a stand-in process
// named QXUI.exe that keeps it alive, and a check at the end that it stops cleanly.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "host_test_support.h"

namespace kz::host::testing {

class ServiceTest : public ::testing::Test {
 protected:
  void StartWith(const std::filesystem::path& programFolder) {
    controller_ = StartNamedProcess(sandbox_, "QXUI.exe");
    ASSERT_TRUE(controller_.started());
    service_ = StartService(programFolder);
    ASSERT_TRUE(service_.started());
    ASSERT_TRUE(WaitForServiceWindow(milliseconds(10'000))) << "the service window never answered";
  }
  void SetUp() override { StartWith(ProgramFolder()); }

  // The controlling process goes away; the service must follow with exit code 0.
  void TearDown() override {
    if (!service_.started()) return;
    controller_.Kill();
    (void)controller_.WaitFor(milliseconds(5000));
    const auto code = service_.WaitFor(milliseconds(30'000));
    ASSERT_TRUE(code.has_value()) << "the service outlived its controlling process";
    EXPECT_EQ(*code, 0);
  }

  Sandbox sandbox_;
  Child controller_;
  Child service_;
};

}  // namespace kz::host::testing
