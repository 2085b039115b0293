#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/file_descriptor.h"

namespace remote_backup {

// A regular file of this account in a folder, as it was seen.
struct OwnFile {
  std::string name;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
};

// A folder opened once; every file is then looked at, read, written and
// removed relative to its descriptor, never through a link (a link swapped
// in for a name is a link, not the file it names). Failures throw a
// SystemError that names the folder and the file.
class OpenFolder {
 public:
  // The folder at `path` (its own path is the operator's: links in it are
  // followed, as the tool follows them when it writes there).
  static OpenFolder open(const std::string& path);

  const std::string& path() const { return path_; }
  // For a reader of its files that opens them itself (the off-site step).
  int descriptor() const { return descriptor_.get(); }

  // This account's regular files whose names `is_wanted` takes, by name.
  std::vector<OwnFile> own_files(const std::function<bool(std::string_view)>& is_wanted) const;

  // `name`, if it is a regular file of this account.
  std::optional<OwnFile> own_file(const std::string& name) const;

  // Removes `file` if its name is still that same file of this account.
  // Between that last look and the removal only someone who may rename
  // this account's files in the folder (the account, the folder's owner,
  // root; in a folder without the sticky bit, anyone who may write it)
  // can put another file under the name: they could remove it themselves.
  // Returns false when the name no longer holds the file (nothing removed).
  bool remove(const OwnFile& file) const;

  // The text of the regular file `name`, or nothing when there is none.
  std::optional<std::string> read_text(const std::string& name) const;

  // Writes `text` beside `name` and renames it over `name`: a reader, or a
  // crash, sees the old file or the new one, never half of one.
  void replace_text(const std::string& name, std::string_view text, mode_t mode) const;

 private:
  OpenFolder(std::string path, FileDescriptor descriptor)
      : path_(std::move(path)), descriptor_(std::move(descriptor)) {}
  std::string describe(const std::string& name) const;

  std::string path_;
  FileDescriptor descriptor_;
};

}  // namespace remote_backup
