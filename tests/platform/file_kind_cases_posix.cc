// POSIX things that are not regular files: a FIFO nobody writes to (an open for reading would
// wait for a writer), a character device, a directory and a socket.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "file_kind_cases.h"

namespace kz::platform::test {

std::vector<NonRegularName> MakeNonRegularNames(const std::filesystem::path& folder) {
  const auto fifo = folder / "stuck.gif";
  ::mkfifo(fifo.c_str(), 0600);
  const auto directory = folder / "folder.jpg";
  std::filesystem::create_directory(directory);
  const auto socket = folder / "socket.jpg";
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
  ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::listen(fd, 1);  // kept open: the socket lives as long as the process
  return {
      {"FIFO", fifo.u16string(), true},
      {"character device", u"/dev/null", true},
      {"directory", directory.u16string(), false},
      {"socket", socket.u16string(), false},
  };
}

}  // namespace kz::platform::test
