// Files by UTF-16 path on POSIX: the path is converted to UTF-8 and opened with stdio.
#include <cstdio>

#include "platform/file.h"
#include "platform/posix/errno_status.h"
#include "platform/text.h"

namespace kz::platform {

struct File::Impl {
  std::FILE* stream = nullptr;
};

File::File() = default;
File::~File() { (void)Close(); }
File::File(File&&) noexcept = default;
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    (void)Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Result<File> File::Open(const std::u16string& path, FileMode mode) {
  const auto narrow = Utf16ToUtf8(path);
  // A path that cannot be spelled in UTF-8 names no file here; an embedded zero would cut it.
  if (!narrow || narrow->find('\0') != std::string::npos)
    return Status(StatusCode::kInvalidArgument, "open: path");
  const char* fmode = "rb";
  switch (mode) {
    case FileMode::kReadBinary:
      fmode = "rb";
      break;
    case FileMode::kReadText:
      fmode = "r";
      break;
    case FileMode::kWriteBinary:
      fmode = "wb";
      break;
    case FileMode::kCreateExclusive:
      fmode = "wbx";
      break;
  }
  std::FILE* stream = std::fopen(narrow->c_str(), fmode);
  if (stream == nullptr) return posix::FromErrno("fopen " + *narrow);
  File file;
  file.impl_ = std::make_unique<Impl>();
  file.impl_->stream = stream;
  return file;
}

bool File::is_open() const { return impl_ && impl_->stream != nullptr; }

std::size_t File::Read(std::span<std::byte> buffer) {
  if (!is_open() || buffer.empty()) return 0;
  return std::fread(buffer.data(), 1, buffer.size(), impl_->stream);
}

Status File::Write(std::span<const std::byte> bytes) {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "write: not open");
  if (bytes.empty()) return Status::Ok();
  if (std::fwrite(bytes.data(), 1, bytes.size(), impl_->stream) != bytes.size())
    return posix::FromErrno("fwrite");
  return Status::Ok();
}

Result<std::uint64_t> File::SizeBySeekingToEnd() {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "seek: not open");
  if (fseeko(impl_->stream, 0, SEEK_END) != 0) return posix::FromErrno("fseeko");
  const off_t pos = ftello(impl_->stream);
  if (pos < 0) return posix::FromErrno("ftello");
  return static_cast<std::uint64_t>(pos);
}

Status File::Close() {
  if (!is_open()) return Status::Ok();
  std::FILE* stream = impl_->stream;
  impl_->stream = nullptr;
  if (std::fclose(stream) != 0) return posix::FromErrno("fclose");
  return Status::Ok();
}

Status RemoveFile(const std::u16string& path) {
  const auto narrow = Utf16ToUtf8(path);
  if (!narrow) return Status(StatusCode::kInvalidArgument, "remove: path");
  if (std::remove(narrow->c_str()) != 0) return posix::FromErrno("remove " + *narrow);
  return Status::Ok();
}

}  // namespace kz::platform

#include <sys/stat.h>

#include <cerrno>

namespace kz::platform {

Result<bool> PathExists(const std::u16string& path) {
  const auto narrow = Utf16ToUtf8(path);
  if (!narrow || narrow->find('\0') != std::string::npos)
    return Status(StatusCode::kInvalidArgument, "lstat: path");
  struct stat info;
  if (lstat(narrow->c_str(), &info) == 0) return true;
  // ENOTDIR: a parent component is a file, so nothing can be at this path either.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  return posix::FromErrno("lstat " + *narrow);
}

}  // namespace kz::platform
