// The backend-independent half of File: a C runtime stream that is read, written and closed the
// same way everywhere. Opening and seeking are the backends' (stdio_file.h).
#include "platform/stdio_file.h"

#include "platform/crt_errno.h"

namespace kz::platform {

struct File::Impl {
  std::FILE* stream = nullptr;
};

File::File() = default;
// The result of Close is dropped here, so a writer that must know its buffered bytes went out
// calls Close itself first.
File::~File() {
  (void)Close();
}
File::File(File&&) noexcept = default;
File& File::operator=(File&& other) noexcept {
  // Impl has no destructor that closes its stream, so replacing impl_ without Close would leak the
  // old one. On self-assignment, Close would shut the stream being kept.
  if (this != &other) {
    (void)Close();
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Result<File> File::Open(const std::u16string& path, FileMode mode) {
  auto stream = stdio::OpenStream(path, mode);
  if (!stream.ok()) return stream.status();
  File file;
  file.impl_ = std::make_unique<Impl>();
  file.impl_->stream = *stream;
  return file;
}

bool File::is_open() const {
  return impl_ && impl_->stream != nullptr;
}

std::size_t File::Read(std::span<std::byte> buffer) {
  if (!is_open() || buffer.empty()) return 0;
  // A short count means end of file or a read error; the caller cannot tell which.
  return std::fread(buffer.data(), 1, buffer.size(), impl_->stream);
}

Status File::Write(std::span<const std::byte> bytes) {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "write: not open");
  if (bytes.empty()) return Status::Ok();
  if (std::fwrite(bytes.data(), 1, bytes.size(), impl_->stream) != bytes.size())
    return FromErrno("fwrite");
  return Status::Ok();
}

Result<std::uint64_t> File::SizeBySeekingToEnd() {
  if (!is_open()) return Status(StatusCode::kInvalidArgument, "seek: not open");
  return stdio::SeekToEnd(impl_->stream);
}

Status File::Close() {
  if (!is_open()) return Status::Ok();
  std::FILE* stream = impl_->stream;
  // Cleared before fclose because the stream is unusable even when fclose fails; a second Close
  // then returns Ok instead of closing it twice.
  impl_->stream = nullptr;
  if (std::fclose(stream) != 0) return FromErrno("fclose");
  return Status::Ok();
}

}  // namespace kz::platform
