#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ssh/ssh_channel.h"
#include "ssh/ssh_session.h"

namespace remote_backup {

struct CommandOutcome {
  std::optional<int> exit_status;  // nothing when the command ended without reporting one
  std::string error_output;        // raw bytes, within a bound (see BoundedText)
  bool connection_lost = false;    // the connection ended before the command did
  // The signal that ended the command ("KILL"), when the server said so.
  std::optional<std::string> exit_signal;

  bool succeeded() const { return exit_status == 0; }
};

// A command started on the server whose input stays open while it runs, so
// that the command can watch it: the end of its input (sent by stop(), or
// by the server when the connection goes) tells it to give up.
class RemoteCommand {
 public:
  // Starts `command_line`; throws if it cannot be started at all. See
  // SshChannel for `make_room`.
  RemoteCommand(SshSession& session, const std::string& command_line, const std::function<void()>& make_room = {});

  // Reads one line of the command's standard output, without its line
  // feed, waiting as long as the command runs; nothing once the output has
  // ended or the connection is lost. At most `longest` bytes of the line
  // are kept. `wait_tick` as for wait().
  std::optional<std::string> read_line(std::size_t longest, const std::function<void()>& wait_tick = {});

  // Waits, without time limit, for the command to end. Its standard output
  // is read and dropped. A command that fails, or a connection lost while
  // it runs, is an outcome. `wait_tick`, when given, is called a few times a
  // second while the command runs.
  CommandOutcome wait(std::function<void()> wait_tick = {});

  // Sends `data` to the command's input; false when the command has gone.
  bool write_input(std::string_view data) { return channel_.write(data); }

  // Ends the command's input.
  void close_input();

  // Asks the command to end now: the SSH "signal" request where the server
  // honours it, and the end of its input where it does not.
  void stop();

 private:
  SshChannel channel_;
  // Read from the channel past the last line, from unread_from_ on: a line
  // taken moves the offset, not the bytes after it, so a flood of short
  // lines costs their length rather than the buffer's length each.
  std::string unread_output_;
  std::size_t unread_from_ = 0;
};

// Runs `command_line` once, with nothing on its input, and waits for it to
// end (see RemoteCommand::wait).
CommandOutcome run_remote_command(SshSession& session, const std::string& command_line,
                                  std::function<void()> wait_tick = {});

}  // namespace remote_backup
