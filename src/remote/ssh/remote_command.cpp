/*
 * Drives one command on its own channel: constructing starts it, its input can then be closed or
 * the command stopped, and wait() drains the output before collecting the status and error text.
 */
#include "remote_command.h"

#include <vector>

namespace remote_backup {

RemoteCommand::RemoteCommand(SshSession& session, const std::string& command_line) : channel_(session) {
  channel_.exec(command_line);
}

CommandOutcome RemoteCommand::wait(std::function<void()> wait_tick) {
  channel_.set_wait_tick(std::move(wait_tick));
  std::vector<char> discarded(64 * 1024);
  while (channel_.read_output(discarded.data(), discarded.size()) > 0) {
  }
  return CommandOutcome{channel_.exit_status(), channel_.error_output()};
}

void RemoteCommand::close_input() {
  channel_.send_eof();
}

// Closing the input as well ends a command that reads until end of input, even if the signal has
// no effect.
void RemoteCommand::stop() {
  channel_.send_signal("TERM");
  close_input();
}

CommandOutcome run_remote_command(SshSession& session, const std::string& command_line,
                                  std::function<void()> wait_tick) {
  RemoteCommand command(session, command_line);
  command.close_input();  // nothing is sent to it
  return command.wait(std::move(wait_tick));
}

}  // namespace remote_backup
