// A strict reader for the flat JSON objects of kzcheck's machine-readable listing: strings
// (every escape, surrogate pairs included), numbers, true, false and null as member values.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace kz::test {

struct JsonValue {
  enum class Type { kString, kNumber, kBool, kNull } type = Type::kNull;
  std::string text;  // a string's UTF-8, or the number's spelling
  double number = 0;
  bool boolean = false;
};

// nullopt unless line is exactly one object (surrounding white space allowed).
std::optional<std::map<std::string, JsonValue>> ParseJsonObject(const std::string& line);

}  // namespace kz::test
