// The instance runner with the lab's paths: the instance files, archives and
// state under a test's folder, the tool under test, and a shorter ping
// limit for a server that never answers. Each comes from the environment:
//   LAB_CONFIGURATION_FOLDER, LAB_ARCHIVES_FOLDER, LAB_STATE_FOLDER, LAB_TOOL,
//   LAB_PING_LIMIT_MS, LAB_PING_PAUSE_MS

#include <cstdlib>
#include <string>

#include "service/instance_run.h"

namespace {

std::string from_environment(const char* name, std::string fallback) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : fallback;
}

}  // namespace

int main(int argc, char* argv[]) {
  remote_backup::RunnerSettings settings;
  settings.paths.configuration_folder = from_environment("LAB_CONFIGURATION_FOLDER", "/nonexistent");
  settings.paths.archives_folder = from_environment("LAB_ARCHIVES_FOLDER", "/nonexistent");
  settings.paths.state_folder = from_environment("LAB_STATE_FOLDER", "/nonexistent");
  settings.tool = from_environment("LAB_TOOL", REMOTE_BACKUP_BINARY);
  settings.ping.request_limit = std::chrono::milliseconds(std::stol(from_environment("LAB_PING_LIMIT_MS", "10000")));
  settings.ping.pause_between_tries =
      std::chrono::milliseconds(std::stol(from_environment("LAB_PING_PAUSE_MS", "1000")));
  return remote_backup::run_instance_program(argc, argv, settings);
}
