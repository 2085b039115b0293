// The tool with a short dead-link check: a keepalive after 1 s of silence,
// the link given up 1 s after the third unanswered one. Lets the tests show
// dead links and silent commands in seconds instead of the minute the
// tool's own check may take.

#include <chrono>

#include "backup_run.h"

int main(int argc, char* argv[]) {
  return remote_backup::run_program(argc, argv, remote_backup::LinkCheck{std::chrono::seconds(1), 3});
}
