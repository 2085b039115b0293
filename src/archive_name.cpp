#include "archive_name.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>

namespace remote_backup {
namespace {

// Binds an abstract Unix socket named after the archive: the kernel keeps
// the name while the process lives and frees it when it ends, however it
// ends. No file is left anywhere.
int claim(const std::string& archive_name) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string name = "remote-backup/" + archive_name;
  std::memcpy(address.sun_path + 1, name.data(), name.size());  // sun_path[0] == 0: abstract
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0) return fd;
  const int error = errno;
  ::close(fd);
  return error == EADDRINUSE ? -2 : -1;
}

}  // namespace

std::string generate_archive_name() {
  return archive_name_at(std::chrono::system_clock::now());
}

std::string archive_name_at(std::chrono::system_clock::time_point when) {
  const std::time_t now = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return std::string("backup_") + stamp + ".tar.gz";
}

ArchiveNameClaim::ArchiveNameClaim(const std::function<bool(const std::string& name)>& is_free_locally) {
  for (;;) {
    // One reading of the clock names the archive and tells how long to wait:
    // time() and the system clock may disagree by a tick near a second's
    // edge, and the name would then be a second behind the log.
    const auto now = std::chrono::system_clock::now();
    name_ = archive_name_at(now);
    if (is_free_locally(name_)) {
      socket_ = claim(name_);
      // -1: no way to claim at all (no Unix sockets): go on unprotected.
      if (socket_ != -2) return;
    }
    std::this_thread::sleep_until(std::chrono::floor<std::chrono::seconds>(now) + std::chrono::seconds(1));
  }
}

ArchiveNameClaim::~ArchiveNameClaim() {
  if (socket_ >= 0) ::close(socket_);
}

}  // namespace remote_backup
