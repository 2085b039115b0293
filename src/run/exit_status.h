#pragma once

namespace remote_backup {

// The process's exit statuses. A run that wrote any ERROR record ends with
// backup_failed, so cron and scripts can tell a failed backup from a good one.
enum ExitStatus : int {
  k_exit_success = 0,
  k_exit_backup_failed = 1,
  k_exit_command_line_error = 2,
};

}  // namespace remote_backup
