#include "run/archive_name.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "base/machine_wide_name.h"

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

ArchiveNameClaim::ArchiveNameClaim(const std::function<bool(const std::string& name)>& is_free_locally,
                                   std::chrono::seconds longest_wait, const WallClock& clock) {
  const auto give_up_at = std::chrono::steady_clock::now() + longest_wait;
  for (;;) {
    // One reading of the clock names the archive and tells how long to wait:
    // time() and the system clock may disagree by a tick near a second's
    // edge, and the name would then be a second behind the log.
    const auto now = clock();
    name_ = archive_name_at(now);
    const std::string claim = archive_name_claim(name_);
    const bool free_locally = is_free_locally(name_);
    if (free_locally) {
      socket_ = hold_machine_wide_name(claim);
      // No way to claim at all (no Unix sockets): go on unprotected.
      if (socket_ != k_name_taken) return;
      socket_ = -1;
    }
    const auto next_second = std::chrono::floor<std::chrono::seconds>(now) + std::chrono::seconds(1);
    const bool waits_for_own_run = free_locally && is_held_by_this_user(claim);
    // A wait as long as the given clock says, not until the system clock's
    // time: a test build's clock may stand still, years away.
    const auto until_next_second = next_second - now;
    if (!waits_for_own_run && std::chrono::steady_clock::now() + until_next_second > give_up_at) return;
    std::this_thread::sleep_for(until_next_second);
  }
}

ArchiveNameClaim::~ArchiveNameClaim() {
  if (socket_ >= 0) ::close(socket_);
}

}  // namespace remote_backup
