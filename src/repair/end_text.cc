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

std::u16string Escaped(const std::u16string& text) {
  std::u16string out;
  out.reserve(text.size() * 2);
  for (const char16_t c : text) {
    if (c == u'"' || c == u'\\') out += u'\\';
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
  std::u16string head = u"\\\"Elapsed\\\":\\\"";
  head += Decimal(ElapsedSeconds(startTick, nowTick));
  head += u"\\\",\\\"Result\\\":\\\"";
  head += Word(result);
  head += u"\\\",\\\"Type\\\":\\\"";
  constexpr std::u16string_view kTail = u"\\\"";

  const std::u16string escapedType = Escaped(type);
  const bool fits = head.size() + escapedType.size() + kTail.size() < kEndTextCapacity;
  if (fits) head += escapedType;
  head += kTail;
  return head;
}

}  // namespace kz
