// Folders and file types on Win32. A file is asked about through a handle opened with no data
// access, which reads nothing and works for folders too (FILE_FLAG_BACKUP_SEMANTICS); the volume
// serial number and file index identify it.
#include "platform/file_tree.h"

#include <windows.h>

#include "platform/text.h"
#include "platform/win32/scoped_handle.h"
#include "platform/win32/wide.h"
#include "platform/win32/win32_status.h"

namespace kz::platform {
namespace {

// An embedded zero would cut the path short and name another file; ListDirectory also needs a
// non-empty path for its call to back().
bool Usable(const std::u16string& path) {
  return !path.empty() && path.find(u'\0') == std::u16string::npos;
}

// A path with an unpaired surrogate still gets a message, with a placeholder for its text.
std::string Describe(const char* call, const std::u16string& path) {
  return std::string(call) + " " + Utf16ToUtf8(path).value_or("(not UTF-16)");
}

// The handle stays open beside the attributes because FactsOf still asks it for the file type.
struct Opened {
  win32::ScopedHandle handle;
  BY_HANDLE_FILE_INFORMATION info{};
};

// With flags 0 the open follows a link to its target; FILE_FLAG_OPEN_REPARSE_POINT opens the link
// itself. Sharing everything, deletion included, keeps the query from getting in the way of others
// who use the file.
Result<Opened> OpenForAttributes(const std::u16string& path, DWORD flags) {
  Opened opened;
  opened.handle.reset(CreateFileW(win32::Wide(path), FILE_READ_ATTRIBUTES,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
  if (!opened.handle.valid()) return win32::FromWin32Error(Describe("CreateFileW", path));
  if (!GetFileInformationByHandle(opened.handle.get(), &opened.info))
    return win32::FromWin32Error(Describe("GetFileInformationByHandle", path));
  return opened;
}

// The order of the tests matters: a link to a folder can carry the directory attribute too, so the
// reparse point is tested first when asLink is set. The size is filled in only for a regular file.
FileFacts FactsOf(const Opened& opened, bool asLink) {
  const BY_HANDLE_FILE_INFORMATION& info = opened.info;
  FileFacts facts;
  if (asLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    facts.type = FileType::kSymbolicLink;
  } else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    facts.type = FileType::kDirectory;
  } else if (GetFileType(opened.handle.get()) != FILE_TYPE_DISK) {
    facts.type = FileType::kSpecial;
  } else {
    facts.type = FileType::kRegular;
    // The high half is widened before the shift, which would otherwise lose it: high 1 and low 5
    // give 4294967301 bytes.
    facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  }
  // For a handle opened on the link itself, this identifies the link and not its target.
  facts.identity = {info.dwVolumeSerialNumber,
                    (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return facts;
}

}  // namespace

Result<FileFacts> QueryFile(const std::u16string& path, LinkPolicy links) {
  if (!Usable(path)) return Status(StatusCode::kInvalidArgument, "query: path");
  if (links == LinkPolicy::kNoFollow) {
    auto opened = OpenForAttributes(path, FILE_FLAG_OPEN_REPARSE_POINT);
    if (!opened.ok()) return opened.status();
    return FactsOf(*opened, true);
  }
  auto opened = OpenForAttributes(path, 0);
  if (opened.ok()) return FactsOf(*opened, false);
  // The path is there but leads nowhere: a reparse point whose target is missing.
  auto link = OpenForAttributes(path, FILE_FLAG_OPEN_REPARSE_POINT);
  // The second open only explains why the first failed: a path that is no reparse point falls
  // through to the first error.
  if (link.ok() && (link->info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FileFacts facts = FactsOf(*link, true);
    // FactsOf has reported a symbolic link; only the type changes, and the identity stays that of
    // the link.
    facts.type = FileType::kBrokenLink;
    return facts;
  }
  return opened.status();
}

Result<std::vector<DirectoryEntry>> ListDirectory(const std::u16string& path) {
  if (!Usable(path)) return Status(StatusCode::kInvalidArgument, "list: path");
  std::u16string pattern = path;
  // "C:\data" becomes "C:\data\*", while "C:\data\" gets only the star. Without the star the
  // search would find the folder itself and not its contents.
  if (pattern.back() != u'\\' && pattern.back() != u'/') pattern += u'\\';
  pattern += u'*';
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileExW(win32::Wide(pattern), FindExInfoBasic, &found,
                                   FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE)
    return win32::FromWin32Error(Describe("FindFirstFileExW", path));
  std::vector<DirectoryEntry> entries;
  DWORD error = ERROR_SUCCESS;
  // The first entry is already in found when the search opens, so the body runs before the next
  // one is fetched.
  do {
    const std::u16string name(reinterpret_cast<const char16_t*>(found.cFileName));
    if (name != u"." && name != u"..") entries.push_back({name, true});
  } while (FindNextFileW(search, &found));
  // Read before FindClose, which may replace it, and put back below for FromWin32Error.
  error = GetLastError();
  FindClose(search);
  // FindNextFileW returns zero both at the end and on failure; only this code means the end. On
  // any other, the entries gathered so far are dropped, so a partial list never passes for a whole
  // one.
  if (error != ERROR_NO_MORE_FILES) {
    SetLastError(error);
    return win32::FromWin32Error(Describe("FindNextFileW", path));
  }
  return entries;
}

// Creates the last folder of the path only: a missing parent or a name already taken comes back as
// an error.
Status MakeDirectory(const std::u16string& path) {
  if (!Usable(path)) return Status(StatusCode::kInvalidArgument, "mkdir: path");
  if (!CreateDirectoryW(win32::Wide(path), nullptr))
    return win32::FromWin32Error(Describe("CreateDirectoryW", path));
  return Status::Ok();
}

}  // namespace kz::platform
