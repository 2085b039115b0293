/*
 * Builds the command lines that stage an archive on the server and later remove it, each from an
 * embedded script and its positional arguments. The keeper line read in between is parsed here and
 * goes back into the removal command.
 */
#include "remote/server_scripts.h"

#include <vector>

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

std::optional<StagingKeeper> parse_keeper_line(const std::string& line) {
  const auto digits = [](const std::string& word) {
    return !word.empty() && word.find_first_not_of("0123456789") == std::string::npos;
  };
  const std::string prefix = "keeper ";
  if (line.rfind(prefix, 0) != 0) return std::nullopt;
  const std::size_t space = line.find(' ', prefix.size());
  if (space == std::string::npos) return std::nullopt;
  StagingKeeper keeper{line.substr(prefix.size(), space - prefix.size()), line.substr(space + 1)};
  // "keeper 4312 998877" passes. In "keeper 4312 998877 x" the start becomes "998877 x", whose
  // space fails this test, so extra words are refused too.
  if (!digits(keeper.process_id) || !digits(keeper.start)) return std::nullopt;
  return keeper;
}

std::string remove_staged_command(const StagingFile& file, const std::optional<StagingKeeper>& keeper) {
  std::vector<std::string> arguments{file.path(), file.inode()};
  // The script receives either two arguments or four, never a process id without its start.
  if (keeper) arguments.insert(arguments.end(), {keeper->process_id, keeper->start});
  return command_for_any_login_shell(remove_staged_script(), arguments);
}

}  // namespace remote_backup
