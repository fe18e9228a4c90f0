/*
 * Gathers the damaged and unreadable results of a batch run and renders them as one HTML page. The
 * caller turns file bytes into embeddable pictures with MakeReportPictures and hands them to Add,
 * which sorts rows into two lists; Write then builds the page from those lists in memory and puts
 * it on disk. File names and messages pass through Html, picture bytes through Base64 into data
 * URLs. Rows keep the order of the Add calls, and nothing here locks them, so calls on one report
 * must not overlap.
 */
#include "cli/html_report.h"

#include <cstdio>

#include "cli/cli_common.h"
#include "cli/thumbnail.h"
#include "platform/file.h"
#include "platform/text.h"

namespace kz::cli {
namespace {

// The style sheet below caps images at the same 240 pixels, so change both together.
constexpr int kThumbnailSide = 240;
// A GIF is embedded as itself up to this size, so that the browser, a GIF decoder, shows it.
constexpr std::size_t kLargestEmbeddedGif = 256 * 1024;

// Fit for element text and double-quoted attributes; a single quote passes through, so the result
// must not go into a single-quoted attribute. Bytes of multi-byte UTF-8 characters are copied
// unchanged.
std::string Html(std::string_view text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      default:
        escaped += c;
    }
  }
  return escaped;
}

// Three bytes become four digits of six bits each, and a short last group is padded with '='. For
// example the bytes 4D 61 form the group 0x4D6100, whose digits 19, 22 and 4 give "TWE=".
std::string Base64(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = bytes.size() - i;
    // Bytes past the end count as zero and are not read.
    const std::uint32_t group = (std::uint32_t{bytes[i]} << 16) |
                                (left > 1 ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (left > 2 ? std::uint32_t{bytes[i + 2]} : 0);
    text += kDigits[(group >> 18) & 63];
    text += kDigits[(group >> 12) & 63];
    text += left > 1 ? kDigits[(group >> 6) & 63] : '=';
    text += left > 2 ? kDigits[group & 63] : '=';
  }
  return text;
}

// An empty mime is the sign for "no picture", and both Figure and Write test it. It stays empty
// for empty input, a failed thumbnail, a GIF over the limit and kinds other than JPEG and GIF.
EmbeddedPicture PictureOf(ImageKind kind, std::span<const std::uint8_t> bytes) {
  EmbeddedPicture picture;
  if (bytes.empty()) return picture;
  if (kind == ImageKind::Jpeg) {
    picture.bytes = JpegThumbnail(bytes, kThumbnailSide);
    if (!picture.bytes.empty()) picture.mime = "image/jpeg";
  } else if (kind == ImageKind::Gif && bytes.size() <= kLargestEmbeddedGif) {
    picture.bytes.assign(bytes.begin(), bytes.end());
    picture.mime = "image/gif";
  }
  return picture;
}

// role and caption go into the page unescaped, so pass fixed text, not file names or messages.
std::string Figure(const EmbeddedPicture& picture, const char* role, const char* caption) {
  std::string html = "<figure class=\"" + std::string(role) + "\">";
  if (picture.mime.empty()) {
    html += "<div class=\"none\">no picture</div>";
  } else {
    html += "<img alt=\"" + std::string(role) + "\" src=\"data:" + picture.mime + ";base64," +
            Base64(picture.bytes) + "\">";
  }
  return html + "<figcaption>" + caption + "</figcaption></figure>";
}

constexpr char kStyle[] =
    "body{font-family:sans-serif;margin:1.5em;background:#fafafa;color:#222}"
    "h1{font-size:1.4em}.entry{background:#fff;border:1px solid #ccc;border-radius:6px;"
    "margin:0 0 1em;padding:.8em}.entry h2{font-size:1em;font-family:monospace;"
    "word-break:break-all;margin:0 0 .5em}.damaged h2{color:#a00}.pictures{display:flex;"
    "gap:1em;flex-wrap:wrap}figure{margin:0}figure img{max-width:240px;max-height:240px;"
    "border:1px solid #999;background:#eee}.none{width:160px;height:120px;display:flex;"
    "align-items:center;justify-content:center;background:#eee;color:#777}"
    "dl{display:grid;grid-template-columns:max-content auto;gap:.2em 1em;margin:.6em 0 0}"
    "dt{color:#666}dd{margin:0;font-family:monospace;word-break:break-all}";

}  // namespace

ReportPictures MakeReportPictures(ImageKind kind, std::span<const std::uint8_t> damaged,
                                  std::span<const std::uint8_t> repaired) {
  return {PictureOf(kind, damaged), PictureOf(kind, repaired)};
}

// The note is copied into the row, so repair need not outlive the call; null means that no repair
// line is shown.
void HtmlReport::Add(const BatchEntry& entry, const FileCheckResult& result,
                     ReportPictures pictures, const RepairNote* repair) {
  if (result.verdict != Verdict::kDamaged && result.verdict != Verdict::kUnreadable) return;
  // The initializers follow the member order of Row; a member added there needs its place here
  // too.
  Row row{entry.shown,   VerdictName(result.verdict), FormatName(result.kind), result.bytes,
          result.detail, result.beyondLimit,          std::move(pictures),     std::nullopt};
  if (repair != nullptr) row.repair = *repair;
  (result.verdict == Verdict::kDamaged ? damaged_ : unreadable_).push_back(std::move(row));
}

// The file is opened after the whole page is built, and the rows are left as they were. An
// unusable path and a failed open, write or close all return false.
bool HtmlReport::Write(const std::string& file, const BatchTally& tally,
                       std::chrono::steady_clock::duration elapsed) const {
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
      "<title>kzcheck: damaged pictures</title><style>";
  page += kStyle;
  page += "</style></head><body>\n<h1>" + std::to_string(tally.damaged) + " damaged of " +
          std::to_string(tally.Listed()) + " files</h1>\n<p class=\"summary\">" +
          Html(SummaryLine(tally, elapsed)) + "</p>\n";
  for (const Row& row : damaged_) {
    page +=
        "<section class=\"entry damaged\"><h2>" + Html(row.shown) + "</h2><div class=\"pictures\">";
    page += Figure(row.pictures.damaged, "damaged", "as a decoder shows it");
    // The second figure needs both a note and a picture; a note without a picture still gets its
    // text line below.
    if (row.repair && !row.pictures.repaired.mime.empty())
      page += Figure(row.pictures.repaired, "repaired",
                     row.repair->state == "recoverable" ? "what a repair recovers" : "repaired");
    page += "</div><dl><dt>verdict</dt><dd>" + row.verdict +
            (row.beyondLimit ? " (beyond the service's limit)" : "") + "</dd><dt>format</dt><dd>" +
            row.format + "</dd><dt>size</dt><dd>" + std::to_string(row.bytes) + " bytes</dd>";
    if (!row.detail.empty()) page += "<dt>detail</dt><dd>" + Html(row.detail) + "</dd>";
    // A state "repaired" with copy "a.jpg" and 2048 bytes reads "repaired: a.jpg (2048 bytes)".
    // Empty texts and a zero size are left out.
    if (row.repair) {
      page += "<dt>repair</dt><dd>" + Html(row.repair->state);
      if (!row.repair->copy.empty()) page += ": " + Html(row.repair->copy);
      if (row.repair->bytes > 0) page += " (" + std::to_string(row.repair->bytes) + " bytes)";
      if (!row.repair->why.empty()) page += " (" + Html(row.repair->why) + ")";
      page += "</dd>";
    }
    page += "</dl></section>\n";
  }
  for (const Row& row : unreadable_) {
    page += "<section class=\"entry unreadable\"><h2>" + Html(row.shown) +
            "</h2><dl><dt>verdict</dt><dd>unreadable</dd><dt>reason</dt><dd>" + Html(row.detail) +
            "</dd></dl></section>\n";
  }
  page += "</body></html>\n";

  const auto path = platform::AnsiToUtf16(file);
  if (!path || path->empty()) return false;
  auto out = platform::File::Open(*path, platform::FileMode::kWriteBinary);
  if (!out.ok()) return false;
  // The result is kept and not returned at once, so that the file is closed even after a failed
  // write.
  const bool written = out->Write(std::as_bytes(std::span(page.data(), page.size()))).ok();
  // Close stands first in the condition so that it runs in either case, before the file is
  // removed.
  if (!out->Close().ok() || !written) {
    // A page cut short would pass for a complete one.
    (void)platform::RemoveFile(*path);
    return false;
  }
  return true;
}

}  // namespace kz::cli
