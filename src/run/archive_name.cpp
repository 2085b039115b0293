#include "run/archive_name.h"

#include <unistd.h>

#include <chrono>
#include <ctime>
#include <thread>

#include "base/archive_name_claim.h"
#include "base/machine_wide_name.h"
#include "base/text/ascii_case.h"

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

ArchiveNamePlaces archive_name_places(const std::string& host, std::int64_t port, const std::string& local_folder) {
  return {ascii_lower_case(host) + " port " + std::to_string(port), local_folder_identity(local_folder)};
}

std::vector<std::string> archive_name_claims(const ArchiveNamePlaces& places, const std::string& archive_name) {
  return {archive_name_claim(archive_name, "server", places.server),
          archive_name_claim(archive_name, "local", places.local_folder)};
}

ArchiveNameClaim::ArchiveNameClaim(const ArchiveNamePlaces& places,
                                   const std::function<bool(const std::string& name)>& is_free_locally,
                                   std::chrono::seconds longest_wait, const WallClock& clock) {
  const auto give_up_at = std::chrono::steady_clock::now() + longest_wait;
  for (;;) {
    // One reading of the clock names the archive and tells how long to wait:
    // time() and the system clock may disagree by a tick near a second's
    // edge, and the name would then be a second behind the log.
    const auto now = clock();
    name_ = archive_name_at(now);
    const bool free_locally = is_free_locally(name_);
    std::optional<std::string> taken;
    if (free_locally) {
      taken = hold_claims(places);
      if (!taken) return;
    }
    const auto next_second = std::chrono::floor<std::chrono::seconds>(now) + std::chrono::seconds(1);
    const bool waits_for_own_run = taken && is_held_by_this_user(*taken);
    // A wait as long as the given clock says, not until the system clock's
    // time: a test build's clock may stand still, years away.
    const auto until_next_second = next_second - now;
    // Going on unclaimed keeps what it holds: other runs of those places
    // then keep clear of this name.
    if (!waits_for_own_run && std::chrono::steady_clock::now() + until_next_second > give_up_at) return;
    release_claims();
    std::this_thread::sleep_for(until_next_second);
  }
}

ArchiveNameClaim::~ArchiveNameClaim() {
  release_claims();
}

// Always in one order, and all let go before a retry: two runs that share
// one place each never hold what the other waits for.
std::optional<std::string> ArchiveNameClaim::hold_claims(const ArchiveNamePlaces& places) {
  holds_claim_ = true;
  for (const std::string& claim : archive_name_claims(places, name_)) {
    const int socket = hold_machine_wide_name(claim);
    if (socket == k_name_taken) {
      holds_claim_ = false;
      return claim;
    }
    // No way to claim at all (no Unix sockets): go on unprotected.
    if (socket < 0) holds_claim_ = false;
    if (socket >= 0) sockets_.push_back(socket);
  }
  return std::nullopt;
}

void ArchiveNameClaim::release_claims() {
  for (const int socket : sockets_) ::close(socket);
  sockets_.clear();
  holds_claim_ = false;
}

}  // namespace remote_backup
