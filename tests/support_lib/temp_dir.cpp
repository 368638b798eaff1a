/*
 * Finds a loopback port that nobody listens on, and describes the files under a folder as text
 * that can be compared for equality.
 */
#include "support_lib/temp_dir.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>

namespace kelvarin::testing {

int closed_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick a free one; getsockname must read it before the socket is closed.
  addr.sin_port = 0;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  int port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

std::map<std::string, std::string> file_states(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    struct stat st {};
    // lstat describes a symbolic link itself, not its target; a file gone since it was listed is
    // left out.
    if (::lstat(e.path().c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    files[e.path().string()] =
        fmt::format("inode {} size {} modified {}.{:09} changed {}.{:09}", st.st_ino, st.st_size, st.st_mtim.tv_sec,
                    st.st_mtim.tv_nsec, st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
  }
  return files;
}

}  // namespace kelvarin::testing
