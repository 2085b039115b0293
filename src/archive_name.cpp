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

void sleep_until_next_second() {
  const auto now = std::chrono::system_clock::now();
  const auto next = std::chrono::ceil<std::chrono::seconds>(now + std::chrono::milliseconds(1));
  std::this_thread::sleep_until(next);
}

}  // namespace

std::string generate_archive_name() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &local);
  return std::string("backup_") + stamp + ".tar.gz";
}

ArchiveNameClaim::ArchiveNameClaim(const std::function<bool(const std::string& name)>& is_free_locally) {
  for (;;) {
    name_ = generate_archive_name();
    if (is_free_locally(name_)) {
      socket_ = claim(name_);
      // -1: no way to claim at all (no Unix sockets): go on unprotected.
      if (socket_ != -2) return;
    }
    sleep_until_next_second();
  }
}

ArchiveNameClaim::~ArchiveNameClaim() {
  if (socket_ >= 0) ::close(socket_);
}

}  // namespace remote_backup
