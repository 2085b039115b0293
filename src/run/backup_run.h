#pragma once

#include "run/archive_name.h"
#include "run/exit_status.h"
#include "ssh/ssh_session.h"

namespace remote_backup {

// What a test build of the tool sets apart from the command line; the tool
// itself runs with the defaults.
struct RunSettings {
  LinkCheck link_check;                              // how soon a dead connection is given up
  WallClock clock = std::chrono::system_clock::now;  // the time the archive is named after
};

// One backup run, from the command line to the closed connection; returns
// the exit status. A command line that asks for the help or is malformed is
// answered on the standard streams, before the log; every other outcome is
// reported in the log.
ExitStatus main(int argc, char* argv[], const RunSettings& settings = {});

// The whole process around one run, as the entry point runs it: set-up,
// the run, then the exit status (or death by the signal that interrupted it).
int run_program(int argc, char* argv[], const RunSettings& settings = {});

}  // namespace remote_backup
