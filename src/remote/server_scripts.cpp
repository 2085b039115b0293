#include "remote/server_scripts.h"

#include "base/text/shell_quoting.h"

namespace remote_backup {

extern const char k_stage_archive_sh[];
extern const char k_remove_staged_sh[];

std::string_view stage_archive_script() {
  return k_stage_archive_sh;
}

std::string_view remove_staged_script() {
  return k_remove_staged_sh;
}

std::string stage_archive_command(const StagingFile& file, const std::string& token, const std::string& remote_folder) {
  return command_for_any_login_shell(stage_archive_script(), {file.path(), token, remote_folder});
}

std::string remove_staged_command(const StagingFile& file) {
  return command_for_any_login_shell(remove_staged_script(), {file.path(), file.inode()});
}

}  // namespace remote_backup
