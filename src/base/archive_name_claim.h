#pragma once

#include <string>

namespace remote_backup {

// The machine-wide name (see machine_wide_name.h) a run holds while it
// lives to use `archive_name` at one place where two runs' archives could
// meet: `kind` says which ("server", "local"), `place` names it. Short
// enough for an abstract socket's name: a long place is claimed by a
// digest of it, so two places of one digest only wait for each other.
std::string archive_name_claim(const std::string& archive_name, const std::string& kind, const std::string& place);

// What identifies a local folder on this machine: its device and inode, so
// that every spelling of one folder ("dir/", "dir/.", a link to it, "" for
// the current folder) is one place. A folder that cannot be looked at now
// is known by its normalised absolute path.
std::string local_folder_identity(const std::string& folder);

// The claim a run writing `archive_name` into `folder` holds: the service
// asks it to tell a live run's partial file from an abandoned one.
std::string local_folder_claim(const std::string& archive_name, const std::string& folder);

}  // namespace remote_backup
