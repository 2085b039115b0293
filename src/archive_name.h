#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace remote_backup {

// "backup_YYYYMMDD_HHMMSS.tar.gz" from the local clock.
std::string generate_archive_name();
// The same name for the local time `when`.
std::string archive_name_at(std::chrono::system_clock::time_point when);

// An archive name that no other run on this machine holds while this one
// lives, and for which `is_free_locally` holds (no file of that name in the
// local folder yet). Names only change once
// a second: runs started in the same second (cron lines for the same minute,
// a script backing up several folders in a row) would otherwise share one
// staging file on the server, or one local file, and overwrite or delete
// each other's archive. A run whose name is taken waits for the next second.
class ArchiveNameClaim {
 public:
  explicit ArchiveNameClaim(const std::function<bool(const std::string& name)>& is_free_locally);
  ~ArchiveNameClaim();
  ArchiveNameClaim(const ArchiveNameClaim&) = delete;
  ArchiveNameClaim& operator=(const ArchiveNameClaim&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  int socket_ = -1;
};

}  // namespace remote_backup
