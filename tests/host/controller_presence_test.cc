// The watchdog's reading of the process list: a listing that fails (at the descriptor limit,
// say) is asked again, and only a failure that persists over several polls ends the service.
#include "host/controller_presence.h"

#include <gtest/gtest.h>

namespace kz::host {
namespace {

using Names = std::vector<std::string>;

// A lister that fails `failures` times, then gives `names`.
ProcessLister FailingThen(int failures, Names names) {
  auto left = std::make_shared<int>(failures);
  return [left, names]() -> platform::Result<Names> {
    if ((*left)-- > 0) return platform::Status(platform::StatusCode::kIo, "no descriptors");
    return names;
  };
}

TEST(ControllerPresenceTest, AFailedListingIsAskedAgainNotTakenForAnExit) {
  struct Case {
    const char* name;
    int failures;
    Names names;
    std::optional<bool> listed;
  };
  const Case cases[] = {
      {"listed", 0, {"init", "QXUI.exe"}, true},
      {"not listed", 0, {"init", "qxui.exe"}, false},
      {"listed after two failures", 2, {"QXUI.exe"}, true},
      {"not listed after a failure", 1, {"init"}, false},
      {"never listed", 1000, {"QXUI.exe"}, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ControllingProcessListed(FailingThen(c.failures, c.names)), c.listed) << c.name;
}

TEST(ControllerPresenceTest, OnlyAFailureThatPersistsCountsAsGone) {
  int failed = 0;
  for (int poll = 1; poll < kFailedPollsBeforeGone; ++poll)
    EXPECT_FALSE(ControllingProcessGone(std::nullopt, failed)) << "poll " << poll;
  // A listing that works again starts the count afresh.
  EXPECT_FALSE(ControllingProcessGone(true, failed));
  for (int poll = 1; poll < kFailedPollsBeforeGone; ++poll)
    EXPECT_FALSE(ControllingProcessGone(std::nullopt, failed)) << "poll " << poll;
  EXPECT_TRUE(ControllingProcessGone(std::nullopt, failed));
  failed = 0;
  EXPECT_TRUE(ControllingProcessGone(false, failed));
}

}  // namespace
}  // namespace kz::host
