#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "service/environment_file.h"

namespace remote_backup {

// Where an instance's files live; a test build moves them.
struct InstancePaths {
  std::string configuration_folder = "/etc/remote-backup";          // INSTANCE.conf
  std::string archives_folder = "/var/lib/remote-backup/archives";  // the default LOCAL_FOLDER's parent
  std::string state_folder = "/var/lib/remote-backup/state";        // INSTANCE/good-archives, …
};

// What the instance's file asks for. A value the file leaves out takes
// the unit's default (PORT 22, LOCAL_FOLDER under the archives folder); a
// value it gives, empty or not, is passed as given.
struct InstanceSettings {
  std::string instance;                     // as systemd gives it (%i, escapes kept)
  std::vector<std::string> tool_arguments;  // each option and its value as one word
  std::string local_folder;
  std::string state_folder;    // the instance's own state
  std::string metrics_folder;  // empty: no metrics file
  std::string ping_url;        // empty: no pings
  std::string keep;            // KEEP… as written, empty when unset
  std::string keep_daily;
  std::string keep_weekly;
  std::string keep_monthly;
  std::string keep_yearly;
};

InstanceSettings read_instance_settings(std::string_view instance, const EnvironmentAssignments& assignments,
                                        const InstancePaths& paths);

// The path of the instance's file.
std::string instance_file_path(std::string_view instance, const InstancePaths& paths);

// The tool's environment: this process's (NAME=value each), the file's
// assignments over it, as systemd gives a unit an EnvironmentFile=, but
// never PING_URL: the ping address is a secret the tool has no use for.
std::vector<std::string> tool_environment(const std::vector<std::string>& inherited,
                                          const EnvironmentAssignments& assignments);

}  // namespace remote_backup
