#pragma once

#include <string>

namespace remote_backup {

// A name held on this machine for as long as the holder keeps the returned
// descriptor open: an abstract Unix socket, which the kernel frees when
// the process ends, however it ends. No file is left anywhere.
// Returns the descriptor, or k_name_taken when another process holds the
// name, or k_no_claim_possible when names cannot be held at all.
constexpr int k_name_taken = -2;
constexpr int k_no_claim_possible = -1;
int hold_machine_wide_name(const std::string& name);

// Whether `name` is held, through hold_machine_wide_name, by a process of
// this same user. Any local user can bind any abstract name, so a holder is
// known only by the credentials the kernel gives for its socket; a name
// bound some other way, or by another user, is not this user's.
bool is_held_by_this_user(const std::string& name);

}  // namespace remote_backup
