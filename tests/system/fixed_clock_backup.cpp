// The tool with a stopped clock: every run is named after the same moment,
// so two runs that must take one archive name (two clients of one account
// in the same second, two names for one server) do so by construction
// rather than by timing. Only runs whose name claims cannot meet may use
// it (other machines, or other servers into other folders): a claim held by
// a run of the same user would be waited for until a next second that never
// comes.

#include <chrono>

#include "run/backup_run.h"

int main(int argc, char* argv[]) {
  using namespace std::chrono;
  const system_clock::time_point stopped = sys_days{year{2030} / 1 / 2} + hours(3) + minutes(4) + seconds(5);
  remote_backup::RunSettings settings;
  settings.clock = [stopped] { return stopped; };
  return remote_backup::run_program(argc, argv, settings);
}
