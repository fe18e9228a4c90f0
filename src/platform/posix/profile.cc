// The settings-file integer read on POSIX, following GetPrivateProfileIntA (rules: profile.h).
#include "platform/profile.h"

#include <array>
#include <cstddef>
#include <optional>

#include "platform/file.h"
#include "platform/text.h"

namespace kz::platform {
namespace {

// Looks up one integer in an INI-style settings file. ReadProfileInt loads the whole file into a
// string, and the helpers below it pass around views into that string, so it has to outlive them.
// FindValue walks the lines to the first matching entry, Unquote strips one pair of quotes, and
// ProfileTextToInt converts the rest. An unreadable file, a missing section or key, or an empty
// value yields the caller's default.
std::string_view Trim(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path) {
  const auto wide = AnsiToUtf16(path);
  if (!wide) return std::nullopt;
  auto file = File::Open(*wide, FileMode::kReadBinary);
  if (!file.ok()) return std::nullopt;
  std::string text;
  std::array<std::byte, 4096> chunk;
  for (;;) {
    const std::size_t n = file->Read(chunk);
    text.append(reinterpret_cast<const char*>(chunk.data()), n);
    // A short read ends the loop, so a file of exactly 4096 bytes takes a second read that returns
    // 0.
    if (n < chunk.size()) break;
  }
  return text;
}

// The raw value of the first matching entry, or nullopt when section or key is missing.
std::optional<std::string_view> FindValue(std::string_view text, std::string_view section,
                                          std::string_view key) {
  // Left in place, the UTF-8 byte order mark would hide a '[' that opens the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  bool in_section = false;
  bool section_seen = false;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      // Only the first section of a name counts; a later one of the same name is not merged.
      if (in_section) return std::nullopt;
      const auto close = line.find(']');
      // For "[abc]" close is 4, so substr(1, 3) gives "abc"; without a ']' the rest of the line is
      // the name.
      const auto name =
          Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
      in_section = !section_seen && EqualsIgnoringCase(name, section);
      section_seen = section_seen || in_section;
      continue;
    }
    if (!in_section) continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // The first match wins, and the split is at the first '=', so "a=b=c" gives "b=c" for key a.
    if (EqualsIgnoringCase(Trim(line.substr(0, eq)), key)) return Trim(line.substr(eq + 1));
  }
  return std::nullopt;
}

std::string_view Unquote(std::string_view value) {
  // The size test keeps a lone quote from counting as both ends; two quotes alone give an empty
  // value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

std::int32_t ReadProfileInt(std::string_view section, std::string_view key,
                            std::int32_t defaultValue, const std::string& path) {
  const auto text = ReadWholeFile(path);
  if (!text) return defaultValue;
  const auto value = FindValue(*text, section, key);
  if (!value) return defaultValue;
  const auto unquoted = Unquote(*value);
  if (unquoted.empty()) return defaultValue;
  return ProfileTextToInt(unquoted);
}

}  // namespace kz::platform
