#pragma once

#include <string>
#include <string_view>

#include "service/instance_settings.h"
#include "service/ping_sender.h"

namespace remote_backup {

// What a test build of the runner sets; the installed runner keeps the
// defaults but for the tool, found beside it.
struct RunnerSettings {
  InstancePaths paths;
  std::string tool;  // the remote-backup binary
  PingPolicy ping;
};

// One run of the instance, as the unit's ExecStart= runs it: the backup,
// then the record, retention, metrics and pings. Returns the exit status
// (the tool's, or 1 when a later step failed the run, or 128 + a signal
// that stopped it).
int run_instance(std::string_view instance, const RunnerSettings& settings);

// What the instance's retention would keep and remove now, and by which
// rule, on standard output; nothing is changed. Returns the exit status.
int print_retention_plan(std::string_view instance, const RunnerSettings& settings);

// The runner's command line: "INSTANCE" or "--plan INSTANCE".
int run_instance_program(int argc, char* argv[], const RunnerSettings& settings);

}  // namespace remote_backup
