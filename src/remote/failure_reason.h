#pragma once

#include <string>
#include <string_view>

#include "ssh/remote_command.h"

namespace remote_backup {

// What a failure record says after its colon. The server's own message
// comes first; when it wrote none (a command killed, an exit status with
// nothing said, the connection gone under it), the record says what is
// known of the ending instead, so that no record ends with its colon.

// The server's error output made readable (see readable_server_text), or
// `ending` when it holds nothing but white space.
std::string message_or(std::string_view error_output, const std::string& ending);

// tar's exit status as the staging script's shell reported it, which
// tells a signal apart from a status: "tar was ended by signal 9 (KILL)
// without a message".
std::string tar_ending(int status);

// How `command` ("the removal") ended, from what the SSH server said:
// "the removal was ended by signal KILL without a message".
std::string command_ending(const CommandOutcome& outcome, const std::string& command);

}  // namespace remote_backup
