// The tool with a short dead-link check: a keepalive after 1 s of silence,
// the link given up 1 s after the third unanswered one. Lets the tests show
// dead links and silent commands in seconds instead of the minute the
// tool's own check may take.

#include <chrono>

#include "run/backup_run.h"

int main(int argc, char* argv[]) {
  remote_backup::RunSettings settings;
  settings.link_check = remote_backup::LinkCheck{std::chrono::seconds(1), 3};
  return remote_backup::run_program(argc, argv, settings);
}
