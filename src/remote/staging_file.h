#pragma once

#include <string>

namespace remote_backup {

// Whose file waits at the staging path. Another client's run started in
// the same second, a leftover or a file planted by another account of the
// server must be left alone: reading it would back up someone else's
// content, removing it would break their run. Only the creation command's
// own word makes it this run's (see stage_archive_command); anything else
// leaves it someone else's. A file the creation command removed itself
// (tar stopped to keep room in the server's /tmp) was this run's: the path
// is left alone all the same, since whatever is there now is not.
enum class StagingOwner { this_run, not_this_run, removed_for_room };

// Where the archive waits on the server: "/tmp/" and the archive name.
std::string remote_archive_path(const std::string& archive_name);

// The file at the staging path, as the creation stage found it: made once
// by that stage and carried by the guard and the download, so that the
// path is built in one place and the owner checked in one place.
class StagingFile {
 public:
  // A file this run did not make, or none at all: the stages leave it alone.
  static StagingFile not_this_runs(std::string archive_name);
  // The file the creation command made and confirmed as this run's;
  // `inode` is its inode number on the server.
  static StagingFile this_runs(std::string archive_name, std::string inode);
  // The file this run's creation command made and removed, short of room.
  static StagingFile removed_for_room(std::string archive_name);

  const std::string& archive_name() const { return archive_name_; }
  const std::string& path() const { return path_; }
  bool is_this_runs() const { return owner_ == StagingOwner::this_run; }
  StagingOwner owner() const { return owner_; }
  // Empty unless the file is this run's.
  const std::string& inode() const { return inode_; }

 private:
  StagingFile(std::string archive_name, StagingOwner owner, std::string inode);

  std::string archive_name_;
  std::string path_;
  StagingOwner owner_;
  std::string inode_;
};

// The check every stage makes before it reads or removes the file: true
// when it is this run's. Otherwise logs `error_record` followed by why the
// file is left alone, as that stage's record, and returns false.
bool is_this_runs_or_logged(const StagingFile& file, const std::string& error_record);

}  // namespace remote_backup
