#pragma once

#include <optional>
#include <string>
#include <vector>

#include "service/upload_verdict.h"

namespace remote_backup {

// The remote path OFFSITE names, reached through the `rclone` program with
// the account's rclone.conf (or $RCLONE_CONFIG). Every call is one rclone
// command with its arguments after "--", so no name reads as an option; a
// command that fails is an OffsiteError, its own messages in the journal.
class RcloneRemote {
 public:
  // `stop_fd`: see wait_until_ready.
  explicit RcloneRemote(std::string remote_path, int stop_fd = -1)
      : remote_path_(std::move(remote_path)), stop_fd_(stop_fd) {}

  const std::string& remote_path() const { return remote_path_; }

  // The names of the files directly in the remote path; nothing when the
  // path does not exist yet (rclone makes it at the first upload).
  std::optional<std::vector<std::string>> file_names() const;
  // The hash types the remote computes for its objects.
  std::vector<std::string> hash_types() const;
  // The size and hashes of `name` as the remote sees it.
  ObjectFacts object_facts(const std::string& name, const std::vector<std::string>& hash_types) const;
  // Renames `from` to `to` in the remote path (server side where the
  // backend can: SFTP's rename, S3's copy then delete).
  void move(const std::string& from, const std::string& to) const;
  void remove(const std::string& name) const;
  // The command that writes its standard input to `name`.
  std::vector<std::string> upload_command(const std::string& name) const;
  int stop_fd() const { return stop_fd_; }

 private:
  std::string remote_path_;
  int stop_fd_;
};

}  // namespace remote_backup
