#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace remote_backup {

// The time a run is named after: the system clock, or a fixed one in a test
// build that must make two runs take one name.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "backup_YYYYMMDD_HHMMSS.tar.gz" from the local clock.
std::string generate_archive_name();
// The same name for the local time `when`.
std::string archive_name_at(std::chrono::system_clock::time_point when);

// An archive name that no other run on this machine holds while this one
// lives, and for which `is_free_locally` holds (no file of that name in the
// local folder yet). Names only change once a second: runs started in the
// same second (cron lines for the same minute, a script backing up several
// folders in a row) would otherwise share one staging file on the server,
// or one local file, and fail. A run whose name is held by another run of
// the same user waits for the next second; each such run holds one name,
// so a crowd of them spreads over as many seconds.
//
// Any local user can hold any name, though, so anything else (a name held
// by another user or by an unknown holder, a file of that name in the local
// folder) is waited for `longest_wait` at most: the run then goes on with
// the name of the second it is in, unclaimed. That is safe: the server's
// exclusive claim refuses a staging path that exists, and the local archive
// never replaces a file; a true clash ends as a failed stage with its record.
class ArchiveNameClaim {
 public:
  static constexpr std::chrono::seconds k_longest_wait{3};

  explicit ArchiveNameClaim(const std::function<bool(const std::string& name)>& is_free_locally,
                            std::chrono::seconds longest_wait = k_longest_wait,
                            const WallClock& clock = std::chrono::system_clock::now);
  ~ArchiveNameClaim();
  ArchiveNameClaim(const ArchiveNameClaim&) = delete;
  ArchiveNameClaim& operator=(const ArchiveNameClaim&) = delete;

  const std::string& name() const { return name_; }
  // False when the run went on unclaimed after the longest wait.
  bool holds_claim() const { return socket_ >= 0; }

 private:
  std::string name_;
  int socket_ = -1;
};

}  // namespace remote_backup
