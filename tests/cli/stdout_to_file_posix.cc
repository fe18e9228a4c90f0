/*
 * Points standard output at the file with dup2, keeping a duplicate of the old descriptor for the
 * destructor to put back.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "stdout_to_file.h"

namespace kz::test {

StdoutToFile::StdoutToFile(const std::filesystem::path& file) {
  // Text still buffered would otherwise land in the file.
  std::fflush(stdout);
  const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  saved_ = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  ok_ = saved_ >= 0 && dup2(fd, STDOUT_FILENO) >= 0;
  close(fd);
}

StdoutToFile::~StdoutToFile() {
  if (saved_ < 0) return;
  dup2(static_cast<int>(saved_), STDOUT_FILENO);
  close(static_cast<int>(saved_));
}

}  // namespace kz::test
