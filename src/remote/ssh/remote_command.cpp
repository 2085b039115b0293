#include "remote_command.h"

#include <vector>

#include "ssh_channel.h"

namespace remote_backup {

CommandOutcome run_remote_command(SshSession& session, const std::string& command_line,
                                  std::function<void()> wait_tick) {
  SshChannel channel(session);
  channel.set_wait_tick(std::move(wait_tick));
  channel.exec(command_line);
  channel.send_eof();
  std::vector<char> discarded(64 * 1024);
  while (channel.read_output(discarded.data(), discarded.size()) > 0) {
  }
  return CommandOutcome{channel.exit_status(), channel.error_output()};
}

}  // namespace remote_backup
