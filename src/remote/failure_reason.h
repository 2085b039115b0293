#pragma once

#include <optional>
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

// How `command` ("tar", "the removal") ended by its exit status as a shell
// reports it, which tells a signal apart: "tar was ended by signal 9
// (KILL) without a message". The server scripts run every command under
// /bin/sh, and none of theirs ends with a status above 128 of its own.
std::string status_ending(const std::string& command, int status);

// What the staging command's error output says when it stopped tar, or
// never started it, to keep the server's /tmp above its reserve: its line
// "room SIZE FREE RESERVE WRITTEN" (KiB at the start; bytes, "-" when tar
// never started) in words, or nothing when the output holds no such line.
std::optional<std::string> room_shortage(std::string_view error_output);

// How `command` ended, from what the SSH server said: its status (as
// above), the signal that ended it ("the removal was ended by signal KILL
// without a message"), or the connection lost under it.
std::string command_ending(const CommandOutcome& outcome, const std::string& command);

}  // namespace remote_backup
