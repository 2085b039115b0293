#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace remote_backup {

// The time a run is named after: the system clock, or a fixed one in a test
// build that must make two runs take one name.
using WallClock = std::function<std::chrono::system_clock::time_point()>;

// "backup_YYYYMMDD_HHMMSS.tar.gz" from the local clock.
std::string generate_archive_name();
// The same name for the local time `when`.
std::string archive_name_at(std::chrono::system_clock::time_point when);

// Where two runs' archives could meet, the places their names must keep
// apart: the server's /tmp, known by the host as typed (in lower case, as
// DNS compares names) and the port; and the local folder, known by what
// identifies it on this machine (its device and inode), so that every
// spelling of one folder is one place. Two names for one server (an
// address and a host name) are two places here: the server's own claim of
// the staging path refuses the second of them.
struct ArchiveNamePlaces {
  std::string server;
  std::string local_folder;

  bool operator==(const ArchiveNamePlaces&) const = default;
};
ArchiveNamePlaces archive_name_places(const std::string& host, std::int64_t port, const std::string& local_folder);

// The machine-wide names a run holds to use `archive_name` at `places`:
// one per place, each short enough for an abstract socket's name.
std::vector<std::string> archive_name_claims(const ArchiveNamePlaces& places, const std::string& archive_name);

// An archive name that no other run on this machine holds for the same
// server or the same local folder while this one lives, and for which
// `is_free_locally` holds (no file of that name in the local folder yet).
// Names only change once a second: runs started in the same second against
// one server (cron lines for the same minute, a script backing up several
// folders in a row) would otherwise share one staging file on the server,
// and runs into one folder one local file, and fail. A run whose name is
// held by another run of the same user waits for the next second; each
// such run holds one name, so a crowd of them for one place spreads over as
// many seconds. Runs for other servers and other folders never wait for
// each other: a fleet's timers that fire together start together.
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

  ArchiveNameClaim(const ArchiveNamePlaces& places, const std::function<bool(const std::string& name)>& is_free_locally,
                   std::chrono::seconds longest_wait = k_longest_wait,
                   const WallClock& clock = std::chrono::system_clock::now);
  ~ArchiveNameClaim();
  ArchiveNameClaim(const ArchiveNameClaim&) = delete;
  ArchiveNameClaim& operator=(const ArchiveNameClaim&) = delete;

  const std::string& name() const { return name_; }
  // False when the run went on unclaimed (for one place or both) after the
  // longest wait.
  bool holds_claim() const { return holds_claim_; }

 private:
  // Holds every claim of `name_`; the first one another process holds, if any.
  std::optional<std::string> hold_claims(const ArchiveNamePlaces& places);
  void release_claims();

  std::string name_;
  std::vector<int> sockets_;
  bool holds_claim_ = false;
};

}  // namespace remote_backup
