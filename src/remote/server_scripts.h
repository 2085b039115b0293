#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "remote/staging_file.h"

namespace remote_backup {

// The scripts the stages run on the server, embedded at build time from
// src/remote/scripts/ (each file says what it takes and does).
std::string_view stage_archive_script();
std::string_view remove_staged_script();

// The command that runs stage_archive.sh on the server: it claims the
// staging path exclusively (failing at once on anything found there),
// packs `remote_folder` into it with tar, prints "staged TOKEN INODE
// STATUS" with `token`, then guards the file until told "remove" or
// "release" on its input; the end of its input or a signal removes it.
std::string stage_archive_command(const StagingFile& file, const std::string& token, const std::string& remote_folder);

// The process that keeps watch over the file once its guard has been
// released, as stage_archive.sh names it ("keeper PID START").
struct StagingKeeper {
  std::string process_id;
  std::string start;
};
std::optional<StagingKeeper> parse_keeper_line(const std::string& line);

// The command that removes this run's staging file if the path still holds
// its inode (remove_staged.sh), ending `keeper` first.
std::string remove_staged_command(const StagingFile& file, const std::optional<StagingKeeper>& keeper);

}  // namespace remote_backup
