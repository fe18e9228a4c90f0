// Folders and file types on POSIX: lstat/stat, readdir and mkdir on the UTF-8 form of the path.
#include "platform/file_tree.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string_view>

#include "platform/posix/errno_status.h"
#include "platform/text.h"

namespace kz::platform {
namespace {

// Gives the path as UTF-8 for the system calls, or nullopt for one that has no such form, is empty
// or holds a zero; the functions below turn that into kInvalidArgument.
std::optional<std::string> Narrow(const std::u16string& path) {
  auto narrow = Utf16ToUtf8(path);
  // An embedded zero would cut the path and name another file.
  if (!narrow || narrow->empty() || narrow->find('\0') != std::string::npos) return std::nullopt;
  return narrow;
}

// A symbolic link shows up here only for a mode from lstat, since stat follows links; FIFOs,
// sockets and devices fall through to kSpecial.
FileType TypeOf(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISLNK(mode)) return FileType::kSymbolicLink;
  return FileType::kSpecial;
}

FileFacts FactsOf(const struct stat& info) {
  FileFacts facts;
  facts.type = TypeOf(info.st_mode);
  facts.size = facts.type == FileType::kRegular ? static_cast<std::uint64_t>(info.st_size) : 0;
  // Device and inode together identify a file: inode numbers repeat across file systems, while two
  // hard links to one file give the same pair.
  facts.identity = {static_cast<std::uint64_t>(info.st_dev),
                    static_cast<std::uint64_t>(info.st_ino)};
  return facts;
}

// Invalid bytes become U+FFFD so that the name can still be shown.
std::u16string ReadableStandIn(const char* name) {
  std::u16string text;
  for (const char* p = name; *p != '\0'; ++p) {
    // Works byte by byte, so valid multi-byte characters are replaced too: the bytes 61 C3 A9 FF
    // become "a" and three U+FFFD.
    const auto byte = static_cast<unsigned char>(*p);
    text += byte < 0x80 ? static_cast<char16_t>(byte) : u'\uFFFD';
  }
  return text;
}

class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  ~DirCloser() {
    // closedir may change errno, so the value from before the close is put back.
    const int saved = errno;
    closedir(dir_);
    errno = saved;
  }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* const dir_;
};

}  // namespace

Result<FileFacts> QueryFile(const std::u16string& path, LinkPolicy links) {
  const auto narrow = Narrow(path);
  if (!narrow) return Status(StatusCode::kInvalidArgument, "stat: path");
  struct stat info;
  if (links == LinkPolicy::kNoFollow) {
    if (lstat(narrow->c_str(), &info) != 0) return posix::FromErrno("lstat " + *narrow);
    return FactsOf(info);
  }
  if (stat(narrow->c_str(), &info) == 0) return FactsOf(info);
  // Built before the lstat below, which may overwrite errno; it is returned unless the path proves
  // to be a link.
  const Status failed = posix::FromErrno("stat " + *narrow);
  // The path is there but leads nowhere: a dangling link or a loop of links.
  if ((errno == ENOENT || errno == ELOOP) && lstat(narrow->c_str(), &info) == 0 &&
      S_ISLNK(info.st_mode)) {
    FileFacts facts = FactsOf(info);
    facts.type = FileType::kBrokenLink;
    return facts;
  }
  return failed;
}

Result<std::vector<DirectoryEntry>> ListDirectory(const std::u16string& path) {
  const auto narrow = Narrow(path);
  if (!narrow) return Status(StatusCode::kInvalidArgument, "opendir: path");
  DIR* const dir = opendir(narrow->c_str());
  if (dir == nullptr) return posix::FromErrno("opendir " + *narrow);
  const DirCloser closer(dir);
  std::vector<DirectoryEntry> entries;
  while (true) {
    // readdir returns null both at the end and on failure, and leaves errno alone at the end, so
    // errno must be zero before each call to tell them apart.
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      if (errno != 0) return posix::FromErrno("readdir " + *narrow);
      break;
    }
    // Points into the entry, which the next readdir may overwrite, so the name is converted within
    // this pass.
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (auto wide = Utf8ToUtf16(name)) {
      entries.push_back({std::move(*wide), true});
    } else {
      entries.push_back({ReadableStandIn(entry->d_name), false});
    }
  }
  return entries;
}

Status MakeDirectory(const std::u16string& path) {
  const auto narrow = Narrow(path);
  if (!narrow) return Status(StatusCode::kInvalidArgument, "mkdir: path");
  // The umask narrows 0777. An existing path (EEXIST) or a missing parent (ENOENT) is a failure
  // here.
  if (mkdir(narrow->c_str(), 0777) != 0) return posix::FromErrno("mkdir " + *narrow);
  return Status::Ok();
}

}  // namespace kz::platform
