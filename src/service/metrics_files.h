#pragma once

#include <string>
#include <vector>

#include "service/instance_settings.h"
#include "service/metrics_text.h"

namespace remote_backup {

// The name of the instance's history in its state folder.
inline constexpr const char* k_metrics_history_file = "metrics-history";

// After every run: the history in the instance's state folder, then, when
// the file names a METRICS_FOLDER, remote-backup-INSTANCE.prom there, each
// written beside its name and renamed over it. What could not be read or
// written is returned as journal lines; it never fails the run.
std::vector<std::string> write_metrics_files(const InstanceSettings& settings, const RunOutcome& outcome);

}  // namespace remote_backup
