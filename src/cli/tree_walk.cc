/*
 * Turns command-line words into BatchEntry values handed to a callback one at a time, depth first.
 * Walker::Argument resolves a word: a file goes through Classify, a folder to Folder, which keeps
 * the open folders on an explicit stack that Enter fills with sorted listings. A path that cannot
 * be used becomes an entry with its problem set, and the walk goes on with the next one.
 */
#include "cli/tree_walk.h"

#include <algorithm>
#include <vector>

#include "platform/system.h"
#include "platform/text.h"

namespace kz::cli {
namespace {

using platform::FileType;

// Status codes without words of their own share the last text, so the result is never empty and
// can mark an entry as a problem.
std::string Reason(const platform::Status& status) {
  switch (status.code()) {
    case platform::StatusCode::kNotFound:
      return "not found";
    case platform::StatusCode::kAccessDenied:
      return "permission denied";
    case platform::StatusCode::kInvalidArgument:
      return "path not usable";
    default:
      return "cannot be read";
  }
}

// Both separators count, so an argument such as "photos/" gets no second one before an entry's
// name.
bool EndsWithSeparator(const std::u16string& path) {
  return !path.empty() && (path.back() == u'/' || path.back() == platform::PathSeparator());
}

// What is known of a folder on the way down: its entries in order and how far the walk is.
struct OpenFolder {
  // Three forms of one folder: path goes to the platform calls, shown to the user, and relative is
  // the way down from the argument, empty for the argument itself.
  std::u16string path;
  std::string shown;
  std::u16string relative;
  // Compared with folders found further down to detect loops.
  platform::FileIdentity identity;
  std::vector<platform::DirectoryEntry> entries;
  // Index of the entry to take next; the folder is done when it equals entries.size().
  std::size_t next = 0;
};

class Walker {
 public:
  Walker(const WalkOptions& options, const std::function<void(BatchEntry)>& take)
      : options_(options),
        take_(take),
        shownSeparator_(*platform::Utf16ToUtf8(std::u16string(1, platform::PathSeparator()))) {}

  void Argument(const std::string& text) {
    BatchEntry entry;
    entry.argument = true;
    entry.shown = text;
    const auto path = platform::AnsiToUtf16(text);
    if (!path || path->empty()) {
      entry.problem = "not a usable path";
      take_(std::move(entry));
      return;
    }
    entry.path = *path;
    // An argument that is a link is followed whatever options_.followLinks says.
    auto facts = platform::QueryFile(*path, platform::LinkPolicy::kFollow);
    if (!facts.ok()) {
      entry.problem = Reason(facts.status());
      take_(std::move(entry));
      return;
    }
    if (facts->type == FileType::kDirectory) {
      // A folder gets no entry of its own here, only its contents do, unless listing it fails.
      Folder(*path, text, u"", facts->identity);
      return;
    }
    const std::u16string separators = {u'/', platform::PathSeparator()};
    const std::size_t slash = path->find_last_of(separators);
    // A file named directly keeps only its last component: "a/b/c.jpg" gives "c.jpg".
    entry.relative = slash == std::u16string::npos ? *path : path->substr(slash + 1);
    Classify(std::move(entry), *facts);
  }

 private:
  // Both callers deal with folders first, so that case only completes the switch. The size is set
  // for regular files alone.
  void Classify(BatchEntry entry, const platform::FileFacts& facts) {
    switch (facts.type) {
      case FileType::kRegular:
        entry.size = facts.size;
        break;
      case FileType::kBrokenLink:
        entry.problem = "symbolic link leads nowhere";
        break;
      case FileType::kSpecial:
      case FileType::kSymbolicLink:
      case FileType::kDirectory:
        entry.problem = "not a regular file";
        break;
    }
    take_(std::move(entry));
  }

  // Each turn of the loop handles one entry of the innermost open folder. A subfolder pushed on
  // the stack is walked to its end before its parent goes on, which puts its entries at its own
  // place in the order.
  void Folder(const std::u16string& path, const std::string& shown, const std::u16string& relative,
              const platform::FileIdentity& identity) {
    std::vector<OpenFolder> stack;
    if (!Enter(path, shown, relative, identity, stack, true)) return;
    while (!stack.empty()) {
      OpenFolder& top = stack.back();
      if (top.next == top.entries.size()) {
        stack.pop_back();
        continue;
      }
      // next moves on before the entry is handled, so neither a continue nor a return from a
      // subfolder meets the same entry twice.
      const platform::DirectoryEntry& found = top.entries[top.next++];
      const std::u16string separator =
          EndsWithSeparator(top.path) ? u"" : std::u16string(1, platform::PathSeparator());
      BatchEntry entry;
      entry.path = top.path + separator + found.name;
      entry.relative =
          top.relative.empty() ? found.name : top.relative + platform::PathSeparator() + found.name;
      entry.shown = top.shown + (separator.empty() ? "" : shownSeparator_) +
                    platform::Utf16ToUtf8(found.name).value_or("?");
      // Reported before QueryFile, so a path built from an inexact name is never looked up.
      if (!found.exact) {
        entry.problem = "name not valid in the system's text encoding";
        take_(std::move(entry));
        continue;
      }
      auto facts =
          platform::QueryFile(entry.path, options_.followLinks ? platform::LinkPolicy::kFollow
                                                               : platform::LinkPolicy::kNoFollow);
      if (!facts.ok()) {
        entry.problem = Reason(facts.status());
        take_(std::move(entry));
        continue;
      }
      if (facts->type == FileType::kSymbolicLink) continue;  // not followed
      if (facts->type != FileType::kDirectory) {
        Classify(std::move(entry), *facts);
        continue;
      }
      // Without recursion a subfolder is passed over silently; the files directly in the argument
      // folder still come.
      if (!options_.recursive) continue;
      if (options_.skipFolder && *options_.skipFolder == facts->identity) continue;
      // Only folders open on the stack, the ancestors, are compared. A link to an ancestor would
      // never end and is reported, while a folder reached through two sibling links is walked
      // twice.
      const bool loop = std::any_of(stack.begin(), stack.end(), [&](const OpenFolder& open) {
        return open.identity == facts->identity;
      });
      if (loop) {
        entry.problem = "symbolic link loop";
        take_(std::move(entry));
        continue;
      }
      // stack may grow below: top is not used after this point.
      Enter(entry.path, entry.shown, entry.relative, facts->identity, stack, false);
    }
  }

  // Lists a folder and pushes it on the stack. On failure it hands over the entry with the reason
  // itself and pushes nothing, so the caller in the loop can ignore the result.
  bool Enter(const std::u16string& path, const std::string& shown, const std::u16string& relative,
             const platform::FileIdentity& identity, std::vector<OpenFolder>& stack,
             bool argument) {
    auto listed = platform::ListDirectory(path);
    if (!listed.ok()) {
      BatchEntry entry;
      entry.path = path;
      entry.shown = shown;
      entry.relative = relative;
      entry.problem = Reason(listed.status());
      entry.argument = argument;
      take_(std::move(entry));
      return false;
    }
    // Names compare by UTF-16 code unit, independent of locale: "10.jpg" comes before "9.jpg", and
    // "B" before "a".
    std::sort(listed->begin(), listed->end(),
              [](const platform::DirectoryEntry& a, const platform::DirectoryEntry& b) {
                return a.name < b.name;
              });
    stack.push_back({path, shown, relative, identity, std::move(*listed), 0});
    return true;
  }

  // Both references are the caller's and must outlive the walker.
  const WalkOptions& options_;
  const std::function<void(BatchEntry)>& take_;
  const std::string shownSeparator_;
};

}  // namespace

void WalkPaths(std::span<const std::string> arguments, const WalkOptions& options,
               const std::function<void(BatchEntry)>& take) {
  Walker walker(options, take);
  // Arguments are walked independently, so a file named twice is handed over twice.
  for (const std::string& argument : arguments) walker.Argument(argument);
}

}  // namespace kz::cli
