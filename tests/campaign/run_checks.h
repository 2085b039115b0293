#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "campaign/run_outcome.h"

namespace campaign {

struct Violation {
  std::string kind;  // a short name, counted in the summary
  std::string detail;
};

// The invariants every run must hold, whatever its fault:
// - exit 0: exactly one archive, mode 0600, that reads back whole with the
//   folder's members and contents (for a folder that changed, states tar
//   can have read);
// - otherwise: every committed archive reads back whole; no partial file
//   and an ERROR record with a reason, unless the tool got SIGKILL; death
//   only by the signal it was sent;
// - the server holds no staging file and no process of the account 5 s
//   after the end;
// - no run longer than `longest`; every line of standard error a record or
//   an indented continuation.
std::vector<Violation> check_run(const RunOutcome& outcome, std::chrono::milliseconds longest);

// Whether `name` is a committed archive's ("backup_YYYYMMDD_HHMMSS.tar.gz").
bool is_archive_name(const std::string& name);

}  // namespace campaign
