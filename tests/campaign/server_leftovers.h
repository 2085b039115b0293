#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "campaign/process_table.h"
#include "campaign/run_outcome.h"

namespace campaign {

// The staging files in the servers' /tmp (the world's): the archives
// ("backup_….tar.gz") and the staging script's mktemp siblings.
std::vector<std::string> staging_files();

// The account's processes that still run: a zombie has ended, and its
// reaping is its parent's business.
std::vector<ProcessInfo> running_processes_of(uid_t account);

// Waits, until `deadline`, for the server to hold no staging file and no
// running process of the account; what it still holds then.
ServerLeftovers leftovers_at(std::chrono::steady_clock::time_point deadline, uid_t account);

// Removes what a run left on the server, so that the next run starts clean.
void clear_server(const ServerLeftovers& left, uid_t account);

}  // namespace campaign
