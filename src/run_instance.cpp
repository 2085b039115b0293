// The systemd instance's runner, installed as /usr/lib/remote-backup/run-instance.

#include <unistd.h>

#include <filesystem>

#include "service/instance_run.h"

int main(int argc, char* argv[]) {
  remote_backup::RunnerSettings settings;
  // PREFIX/lib/remote-backup/run-instance runs PREFIX/bin/remote-backup.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  // Three steps up from the link's target give PREFIX: /usr/lib/remote-backup/run-instance leads
  // to /usr, hence /usr/bin/remote-backup. If the link can't be read, that same path is the fixed
  // fallback.
  settings.tool = error ? std::string("/usr/bin/remote-backup")
                        : (self.parent_path().parent_path().parent_path() / "bin" / "remote-backup").string();
  return remote_backup::run_instance_program(argc, argv, settings);
}
