// What the helper's portable part shares with the commands of one system alone.
#pragma once

#include <string>

#include "platform/registry.h"

namespace kz::test {

std::u16string HelperWide(const char* text);
int HelperWrite(platform::RegistryKey& key, const char* name, const char* value);
bool WriteWhole(const std::string& path, const std::string& text);
// The commands of this system alone; 64 for a command it does not know.
int RunSystemCommand(int argc, char** argv);

}  // namespace kz::test
