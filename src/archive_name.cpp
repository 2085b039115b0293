#include "archive_name.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "machine_wide_name.h"

namespace remote_backup {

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
      socket_ = hold_machine_wide_name("remote-backup/" + name_);
      // No way to claim at all (no Unix sockets): go on unprotected.
      if (socket_ != k_name_taken) return;
    }
    std::this_thread::sleep_until(std::chrono::floor<std::chrono::seconds>(now) + std::chrono::seconds(1));
  }
}

ArchiveNameClaim::~ArchiveNameClaim() {
  if (socket_ >= 0) ::close(socket_);
}

}  // namespace remote_backup
