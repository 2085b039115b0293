/*
 * Runs a command on its own channel with its input closed at once, draining the output because a
 * full window would stall the command before it exits.
 */
#include "remote/remote_command.h"

#include <vector>

#include "remote/ssh_channel.h"

namespace remote_backup {

CommandOutcome run_remote_command(SshSession& session, const std::string& command_line) {
  SshChannel channel(session);
  channel.exec(command_line);
  channel.send_eof();
  std::vector<char> discarded(64 * 1024);
  while (channel.read_output(discarded.data(), discarded.size()) > 0) {
  }
  return CommandOutcome{channel.exit_status(), channel.error_output()};
}

}  // namespace remote_backup
