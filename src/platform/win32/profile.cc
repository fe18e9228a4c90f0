// The settings-file integer on Win32: GetPrivateProfileIntA itself.
#include "platform/profile.h"

#include <windows.h>

namespace kz::platform {

std::int32_t ReadProfileInt(std::string_view section, std::string_view key,
                            std::int32_t defaultValue, const std::string& path) {
  const std::string section_text(section);
  const std::string key_text(key);
  // The system returns the UINT that the caller reads as a signed value.
  return static_cast<std::int32_t>(
      GetPrivateProfileIntA(section_text.c_str(), key_text.c_str(), defaultValue, path.c_str()));
}

}  // namespace kz::platform
