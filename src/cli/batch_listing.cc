/*
 * Turns one check result into text for a person, for a program or for an error message. The two
 * functions that return a string print nothing themselves and end the line with a line feed.
 */
#include "cli/batch_listing.h"

#include <cstdio>

#include "cli/cli_common.h"
#include "cli/json_text.h"

namespace kz::cli {

std::string ListingLine(const BatchEntry& entry, const FileCheckResult& result) {
  std::string line = VerdictName(result.verdict);
  line += '\t';
  // The detail wins over the limit note: an unreadable or suspect file beyond the limit shows only
  // its detail.
  if (result.verdict == Verdict::kUnreadable || result.verdict == Verdict::kSuspect) {
    line += result.detail + '\t';
  } else if (result.beyondLimit) {
    line += "beyond-limit\t";
  }
  return line + entry.shown + '\n';
}

std::string JsonLine(const BatchEntry& entry, const FileCheckResult& result) {
  char numbers[96];
  // The count is divided by 1000, so 1500 prints as 1.500.
  std::snprintf(numbers, sizeof numbers, ",\"bytes\":%llu,\"milliseconds\":%.3f",
                static_cast<unsigned long long>(result.bytes),
                static_cast<double>(result.time.count()) / 1000.0);
  std::string line = "{\"path\":" + JsonString(entry.shown);
  line += ",\"format\":" + JsonString(FormatName(result.kind));
  line += ",\"verdict\":" + JsonString(VerdictName(result.verdict));
  line += numbers;
  // No detail is the bare word null, not an empty string.
  line +=
      ",\"detail\":" + (result.detail.empty() ? std::string("null") : JsonString(result.detail));
  line += result.beyondLimit ? ",\"beyond_limit\":true" : ",\"beyond_limit\":false";
  line += result.strictOnly ? ",\"strict_only\":true" : ",\"strict_only\":false";
  return line + "}\n";
}

void ReportArgumentProblem(const BatchEntry& entry, const FileCheckResult& result) {
  // The exact text selects the wording, so changing it where it is set means changing it here too.
  if (result.detail == "not found") {
    Fail("cannot open", entry.shown);
  } else {
    Fail("cannot read", entry.shown + " (" + result.detail + ")");
  }
}

}  // namespace kz::cli
