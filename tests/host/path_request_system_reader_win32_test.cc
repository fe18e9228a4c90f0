// The published values read back by the system's own registry reader (reg query), which no one
// here wrote: a damaged JPEG and a damaged GIF repaired by path requests from the peer tool.
#include <gtest/gtest.h>

#include "host/host_constants.h"
#include "service_fixture.h"

namespace kz::host::testing {
namespace {

namespace fs = std::filesystem;

class SystemReaderTest : public ServiceTest {};

TEST_F(SystemReaderTest, RepairedJpegAndGifAreShownWithTheirPaths) {
  struct Case {
    const char* name;
    const char* repairedName;
    std::vector<std::byte> bytes;
  };
  const auto cases = std::to_array<Case>({
      {"IMG_0002.JPG", "IMG_0002_Repaired.JPG", MakeDamagedJpeg().damaged},
      {"anim.gif", "anim_Repaired.gif", MakeDamagedGif().damaged},
  });
  for (const Case& c : cases) {
    const fs::path file = sandbox_.work() / c.name;
    WriteBytes(file, c.bytes);
    const PeerRun run = RunPeer(sandbox_, {"repair", file.string()});
    ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.output;
    EXPECT_EQ(SystemReaderValue(std::u16string(kFullFileNameValue)), file.string()) << c.name;
    EXPECT_EQ(SystemReaderValue(std::u16string(kFullRepairedFileNameValue)),
              (sandbox_.work() / c.repairedName).string())
        << c.name;
  }
}

}  // namespace
}  // namespace kz::host::testing
