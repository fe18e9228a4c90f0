// Fuzz target: the settings-file reader on an arbitrary file, with the section and key the
// service asks for, and the value-to-integer rule on the input as a value.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/profile.h"

namespace {

// One file per process, so that parallel fuzzing jobs do not read each other's input; removed at
// exit, so that runs leave nothing in the temporary folder.
class InputFile {
 public:
  InputFile() {
    std::random_device random;
    const auto name = "kz-fuzz-settings-" + std::to_string(random()) + ".ini";
    path_ = (std::filesystem::temp_directory_path() / name).string();
  }
  ~InputFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const std::string& InputPath() {
  static const InputFile file;
  return file.path();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (64u << 10)) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)kz::platform::ProfileTextToInt(text);
  {
    std::ofstream out(InputPath(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  (void)kz::platform::ReadProfileInt("register", "DamageProportion", -7777, InputPath());
  return 0;
}
