#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace remote_backup {

// The tool's records as it writes them on standard error, one line each:
//   2027-01-03 01:00:02,417 - INFO - Archive copiée avec succès vers /srv/nas/backup_…tar.gz
// Every line after a record's first starts with four spaces, so no text in
// a record can start a line that reads as one.
struct ToolRecord {
  std::string_view level;    // "INFO", "WARNING", "ERROR", ...
  std::string_view message;  // the rest of the line
};

// The record a line starts, or nothing for a continuation line or a line
// without the record's layout.
std::optional<ToolRecord> read_tool_record(std::string_view line);

// The archive a run made, from the lines of its records fed one by one (a
// line without its line feed). The copy record is the tool's word that the
// archive is complete in the local folder:
//   "Archive copiée avec succès vers {local archive path}"
// A copy record followed by a continuation line (a path the first line does
// not hold whole) or a second copy record makes the run's archive unknown:
// a run's own archive is taken from its words only when they are plain.
class CopiedArchiveWatch {
 public:
  void read_line(std::string_view line);

  // The path of the copy record, once it is known and plain.
  std::optional<std::string> copied_path() const;

 private:
  std::optional<std::string> path_;
  bool ambiguous_ = false;
  bool last_was_copy_record_ = false;
};

// The archive name of `path` when it is exactly `local_folder` joined with
// an archive name as the tool joins them (a "/" between them unless the
// folder ends with one), or nothing: a path elsewhere, or a name that is
// not the tool's, is no archive of this instance's folder.
std::optional<std::string> archive_name_in_folder(std::string_view path, std::string_view local_folder);

}  // namespace remote_backup
