#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ssh_session.h"

namespace remote_backup {

struct CommandOutcome {
  std::optional<int> exit_status;  // nothing when the command ended without reporting one
  std::string error_output;        // raw bytes, whole

  bool succeeded() const { return exit_status == 0; }
};

// Runs `command_line` once on the server and waits, without time limit, for
// it to end. Its standard output is read and dropped; its input gets
// nothing. A command that fails, or a connection lost while it runs, is an
// outcome; only failing to start the command at all throws. `wait_tick`,
// when given, is called a few times a second while the command runs.
CommandOutcome run_remote_command(SshSession& session, const std::string& command_line,
                                  std::function<void()> wait_tick = {});

}  // namespace remote_backup
