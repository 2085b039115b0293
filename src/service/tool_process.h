#pragma once

#include <signal.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote_backup {

// How the tool's process ended.
struct ToolEnd {
  int exit_status = 0;                 // its status, or 128 + the signal that ended it
  std::optional<int> ended_by_signal;  // the signal it died of
  std::optional<int> interrupted_by;   // the first stop signal this process passed on to it
};

// The signals that stop a run (systemd's stop sends SIGTERM). They are
// blocked for the whole process at its start, so that one arriving at any
// moment waits for the runner to take it, and SIGPIPE is ignored; the tool
// starts with them unblocked and at their defaults.
const sigset_t& stop_signals();
void block_stop_signals();

// Runs `program` with `arguments` (argv[1]…, each one word, no shell) and
// `environment` (NAME=value each) in a process group of its own, so that a
// terminal's Ctrl-C reaches it once, through this process. Its standard
// error is read here: each whole line goes on unchanged to this process's
// standard error and to `on_line` (without its line feed). A stop signal
// that reaches this process meanwhile is passed on to the tool, and the
// tool is waited for. Throws SystemError when it cannot be started.
ToolEnd run_tool(const std::string& program, const std::vector<std::string>& arguments,
                 const std::vector<std::string>& environment, const std::function<void(std::string_view)>& on_line);

}  // namespace remote_backup
