#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "service/offsite_plan.h"
#include "service/offsite_settings.h"

namespace remote_backup {

struct OffsiteOutcome {
  // The instance asks for off-site copies: the step looked at the kept
  // archives (not_yet_offsite is known).
  bool ran = false;
  bool failed = false;
  // Every copy the far side lacked was made and checked.
  bool succeeded = false;
  // The first failure, for the ping and the unit's end.
  std::string reason;
  // Good archives kept here whose copy the far side lacks and would keep.
  std::size_t not_yet_offsite = 0;
};

// The off-site step after a run whose archive is recorded as good: makes
// the encrypted copies the far side lacks of `local_good_archives` (the
// good archives kept in the folder open at `local_folder_fd`, after the
// local retention), newest first, each uploaded under its partial name,
// checked, then renamed; then removes the copies that `kept` lets go,
// among the names found there. Leftover partial uploads of earlier runs go
// first. Everything it does is said in `journal`, a line at a time; rclone's and age's own
// messages go to the runner's standard error. A failure stops the uploads
// (what is left waits for the next good run) and never touches the local
// archives. A stop signal on `stop_fd` (a signalfd of the run's stop
// signals, -1: none) ends the step at once, as a failure.
using JournalLine = std::function<void(const std::string& line)>;
OffsiteOutcome copy_offsite(const OffsiteChoice& choice, int local_folder_fd,
                            const std::vector<std::string>& local_good_archives, const KeptByRetention& kept,
                            const JournalLine& journal, int stop_fd = -1);

}  // namespace remote_backup
