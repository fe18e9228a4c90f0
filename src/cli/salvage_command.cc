/*
 * Parses the words after the subcommand, reads the damaged file whole, hands the bytes to
 * salvage::Salvage and writes the JPEG it returns to a new file. RunSalvage settles the words
 * before a file is touched, then passes both names and the request to the file-local Salvage,
 * which does the reading and writing. Standard output gets one tab-separated line that starts with
 * the outcome. The output is created only once a salvaged picture is in hand, so the other
 * outcomes leave nothing behind.
 */
#include "cli/salvage_command.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#include "cli/cli_common.h"
#include "platform/file.h"
#include "salvage/salvage.h"

namespace kz::cli {
namespace {

// The match is exact and case-sensitive; nullopt becomes a usage error in RunSalvage.
std::optional<salvage::Fill> ParseFill(const std::string& word) {
  if (word == "preview") return salvage::Fill::kPreview;
  if (word == "crop") return salvage::Fill::kCrop;
  if (word == "grey") return salvage::Fill::kGrey;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> ReadWhole(const std::string& name,
                                                   const std::u16string& path) {
  const auto size = MeasureFile(name, path);
  if (!size) return std::nullopt;
  auto file = platform::File::Open(path, platform::FileMode::kReadBinary);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(*size));
  // A file that shrank after it was measured reads short and is refused here; otherwise the
  // vector's zeros would pass for the missing tail.
  if (!file.ok() || file->Read(std::as_writable_bytes(std::span(bytes))) != bytes.size()) {
    Fail("cannot read", name);
    return std::nullopt;
  }
  return bytes;
}

int Salvage(const std::string& name, const std::string& out_name,
            const salvage::SalvageRequest& request) {
  const auto path = PathArgument(name.c_str());
  const auto out_path = PathArgument(out_name.c_str());
  if (!path || !out_path) return kExitUsage;
  const auto bytes = ReadWhole(name, *path);
  if (!bytes) return kExitUsage;
  const salvage::SalvageResult result = salvage::Salvage(*bytes, request);
  switch (result.outcome) {
    case salvage::Outcome::kIntact:
      // Every row counts as kept, so the height stands on both sides.
      std::printf("intact\t%d/%d\tnothing written\n", result.height, result.height);
      return kExitOk;
    case salvage::Outcome::kNotSalvaged:
      std::printf("not-salvaged\t%s\n", result.reason.c_str());
      return kExitDamaged;
    case salvage::Outcome::kSalvaged:
      break;
  }
  // Never over an existing file: it may be the user's only other copy.
  auto file = platform::File::Open(*out_path, platform::FileMode::kCreateExclusive);
  if (!file.ok()) {
    Fail(file.status().code() == platform::StatusCode::kExists ? "exists already" : "cannot create",
         out_name);
    return kExitUsage;
  }
  // Close is tested as well, since a write error may surface only there.
  if (!file->Write(std::as_bytes(std::span(result.jpeg))).ok() || !file->Close().ok()) {
    // A partial copy would pass for a salvaged picture.
    (void)platform::RemoveFile(*out_path);
    Fail("cannot write", out_name);
    return kExitUsage;
  }
  // A salvaged result may carry a reason too; it goes to standard error so that standard output
  // keeps its single line.
  if (!result.reason.empty()) std::fprintf(stderr, "kzcheck: note: %s\n", result.reason.c_str());
  std::printf("salvaged\t%d/%d\tfill=%s\n", result.rows_kept, result.height,
              salvage::FillName(result.fill));
  return kExitOk;
}

}  // namespace

int RunSalvage(std::span<const std::string> args) {
  std::optional<std::string> file;
  std::optional<std::string> out;
  salvage::SalvageRequest request;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" || args[i] == "--fill") {
      const bool is_out = args[i] == "-o";
      // An option as the last word has no value, and a second one of the same kind is refused
      // rather than overriding the first.
      if (i + 1 >= args.size() || (is_out && out) || (!is_out && request.fill_given)) {
        Fail("salvage", is_out ? "-o needs one OUT (see --help)"
                               : "--fill needs one of preview, crop, grey (see --help)");
        return kExitUsage;
      }
      if (is_out) {
        out = args[++i];
        continue;
      }
      // Stepping i here keeps the loop from taking the value for FILE, and leaves args[i] on the
      // value for the message below.
      const auto fill = ParseFill(args[++i]);
      if (!fill) {
        Fail("salvage", "--fill takes preview, crop or grey, not " + args[i]);
        return kExitUsage;
      }
      request.fill = *fill;
      request.fill_given = true;
    } else if (!file) {
      file = args[i];
    } else {
      Fail("salvage", "takes one FILE (see --help)");
      return kExitUsage;
    }
  }
  if (!file || !out) {
    Fail("salvage", "needs FILE and -o OUT (see --help)");
    return kExitUsage;
  }
  return Salvage(*file, *out, request);
}

}  // namespace kz::cli
