#include "repair/end_text.h"

#include <string_view>

namespace kz {

namespace {

std::u16string_view Word(RepairResult result) {
  switch (result) {
    case RepairResult::Failed:
      return u"failed";
    case RepairResult::TwoTimesEnlarged:
      return u"2times_enlarged";
    case RepairResult::TwoTimesFailed:
      return u"2times_failed";
    case RepairResult::OriginalSize:
      return u"original_size";
  }
  return u"failed";
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(char16_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUnicodeEscape(std::u16string& out, char16_t c) {
  constexpr char16_t kHex[] = u"0123456789abcdef";
  out += u"\\u";
  for (int shift = 12; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

// The text as the contents of a JSON string. A lone surrogate is written as its escape: the
// sender's UTF-8 could not carry it, and the event would not be sent at all.
std::u16string JsonStringContents(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'"' || c == u'\\') {
      out += u'\\';
      out += c;
    } else if (c < 0x20) {
      AppendUnicodeEscape(out, c);
    } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      out += c;
      out += text[++i];
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      AppendUnicodeEscape(out, c);
    } else {
      out += c;
    }
  }
  return out;
}

// The text as part of a quoted command-line argument (the C runtime's rules): a quote is
// escaped, and the backslashes before it doubled so that they stay backslashes.
std::u16string ForQuotedArgument(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size() * 2);
  std::size_t backslashes = 0;
  for (const char16_t c : text) {
    if (c == u'\\') {
      ++backslashes;
    } else {
      if (c == u'"') out.append(backslashes + 1, u'\\');
      backslashes = 0;
    }
    out += c;
  }
  return out;
}

std::u16string Decimal(std::uint32_t value) {
  std::u16string out;
  for (const char digit : std::to_string(value)) out += static_cast<char16_t>(digit);
  return out;
}

}  // namespace

std::uint32_t ElapsedSeconds(std::uint32_t startTick, std::uint32_t nowTick) {
  return static_cast<std::uint32_t>(nowTick - startTick) / 1000u;
}

std::u16string FormatRepairEndText(RepairResult result, std::uint32_t startTick,
                                   std::uint32_t nowTick, const std::u16string& type) {
  std::u16string head = u"\"Elapsed\":\"";
  head += Decimal(ElapsedSeconds(startTick, nowTick));
  head += u"\",\"Result\":\"";
  head += Word(result);
  head += u"\",\"Type\":\"";
  constexpr std::u16string_view kTail = u"\"";

  std::u16string whole = ForQuotedArgument(head + JsonStringContents(type) + std::u16string(kTail));
  if (whole.size() < kEndTextCapacity) return whole;
  return ForQuotedArgument(head + std::u16string(kTail));
}

}  // namespace kz
