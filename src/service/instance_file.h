#pragma once

#include <string_view>

#include "service/environment_file.h"
#include "service/instance_settings.h"
#include "service/retention_policy.h"

namespace remote_backup {

// The instance's file and what it asks for.
struct Instance {
  EnvironmentAssignments assignments;
  InstanceSettings settings;
  RetentionPolicyReading retention;
};

// Reads the instance's file (following a link an operator made, as systemd
// does) and takes its TZ, if it sets one, as the tool will: "now" and the
// archive names are then in the same local time. Throws SystemError when
// the file cannot be read.
Instance read_instance(std::string_view instance, const InstancePaths& paths);

}  // namespace remote_backup
