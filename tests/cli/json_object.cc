/*
 * Parses one flat JSON object into a map, strictly enough that malformed program output fails a
 * test. A cursor moves forward over the text, and the object parser alternates between keys,
 * separators and values until the closing brace. A failure anywhere returns nullopt and ends the
 * parse, since the cursor is not moved back. Nested objects and arrays are not accepted as values.
 */
#include "json_object.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <tuple>

namespace kz::test {
namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  void Space() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }
  // Skips white space first and consumes the character only on a match, so a caller can try one
  // character and then go on to another.
  bool Take(char c) {
    Space();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool AtEnd() {
    Space();
    return at_ == text_.size();
  }

  std::optional<std::string> String() {
    if (!Take('"')) return std::nullopt;
    std::string out;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return out;
      // The cast matters where char is signed: bytes of a UTF-8 sequence would be negative and
      // would be rejected as control characters.
      if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= text_.size()) return std::nullopt;
      const char e = text_[at_++];
      // The one-letter escapes and what they stand for.
      static constexpr std::string_view kLetters = "\"\\/bfnrt";
      static constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
      // The two strings run in parallel: 'n' is at index 5 of the letters, and index 5 of the
      // meanings is the newline.
      if (const std::size_t which = kLetters.find(e); which != std::string_view::npos) {
        out += kMeanings[which];
        continue;
      }
      if (e != 'u') return std::nullopt;
      auto unit = Hex4();
      if (!unit) return std::nullopt;
      std::uint32_t code = *unit;
      if (code >= 0xD800 && code <= 0xDBFF) {
        if (!(at_ + 1 < text_.size() && text_[at_] == '\\' && text_[at_ + 1] == 'u'))
          return std::nullopt;
        at_ += 2;
        auto low = Hex4();
        if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
        // Each half adds ten bits above 0x10000: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200
        // = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
      } else if (code >= 0xDC00 && code <= 0xDFFF) {
        return std::nullopt;
      }
      AppendUtf8(out, code);
    }
    // The text ended before the closing quote.
    return std::nullopt;
  }

  std::optional<JsonValue> Value() {
    Space();
    JsonValue value;
    if (at_ < text_.size() && text_[at_] == '"') {
      auto text = String();
      if (!text) return std::nullopt;
      value.type = JsonValue::Type::kString;
      value.text = *text;
      return value;
    }
    for (const auto& [word, type, flag] : {std::tuple{"true", JsonValue::Type::kBool, true},
                                           std::tuple{"false", JsonValue::Type::kBool, false},
                                           std::tuple{"null", JsonValue::Type::kNull, false}}) {
      // Nothing is checked after the word: in "trueX" the X is left over, and the caller fails
      // when it finds no comma or brace.
      if (text_.compare(at_, std::string(word).size(), word) == 0) {
        at_ += std::string(word).size();
        value.type = type;
        value.boolean = flag;
        return value;
      }
    }
    const std::size_t start = at_;
    while (at_ < text_.size() &&
           std::string("+-.0123456789eE").find(text_[at_]) != std::string::npos)
      ++at_;
    // No number character was found, which is also where '{', '[' and an empty value are turned
    // away.
    if (at_ == start) return std::nullopt;
    value.type = JsonValue::Type::kNumber;
    value.text = text_.substr(start, at_ - start);
    char* end = nullptr;
    value.number = std::strtod(value.text.c_str(), &end);
    // The loop above gathers characters without regard to their order, so strtod must use them
    // all: "1-2" is gathered whole, but the conversion stops at the '-' and the value is rejected.
    if (end != value.text.c_str() + value.text.size()) return std::nullopt;
    return value;
  }

 private:
  std::optional<std::uint32_t> Hex4() {
    // All four digits must be present before reading, which keeps the loop's index within the
    // text.
    if (at_ + 4 > text_.size()) return std::nullopt;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      value <<= 4;
      if (c >= '0' && c <= '9')
        value |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        value |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        value |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        return std::nullopt;
    }
    return value;
  }
  // Picks the shortest form for the code point: U+00E9 takes two bytes, 0xC0 | 3 = C3 and 0x80 |
  // 0x29 = A9. Surrogates never arrive here, because String() pairs or rejects them first.
  static void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  // Only a reference is held, so the parsed string must outlive the Reader.
  const std::string& text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::map<std::string, JsonValue>> ParseJsonObject(const std::string& line) {
  Reader reader(line);
  if (!reader.Take('{')) return std::nullopt;
  std::map<std::string, JsonValue> members;
  // The closing brace is tried first so that "{}" gives an empty map. Inside the loop a comma
  // demands another key, which makes a trailing comma an error.
  if (!reader.Take('}')) {
    do {
      auto key = reader.String();
      if (!key || !reader.Take(':')) return std::nullopt;
      auto value = reader.Value();
      // emplace reports false for a key already present, so a duplicate member fails the parse
      // instead of being dropped silently.
      if (!value || !members.emplace(*key, *value).second) return std::nullopt;
    } while (reader.Take(','));
    if (!reader.Take('}')) return std::nullopt;
  }
  // A final newline passes as white space; other text after the brace is an error, so two objects
  // on one line are refused.
  if (!reader.AtEnd()) return std::nullopt;
  return members;
}

}  // namespace kz::test
