#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace remote_backup {

// An instance's file read as systemd 252 reads an EnvironmentFile=: NAME=value
// lines, '#' and ';' comments, single and double quotes, backslash escapes
// and continued lines; a name that is not a variable name, or text that is
// not UTF-8, is dropped; a later assignment replaces an earlier one. The
// assignments keep their first place.
using EnvironmentAssignments = std::vector<std::pair<std::string, std::string>>;

EnvironmentAssignments read_environment_file_text(std::string_view text);

// The value of `name`, if the file assigns it.
std::optional<std::string> find_assignment(const EnvironmentAssignments& assignments, std::string_view name);

// The file that an `EnvironmentFile=/etc/remote-backup/%i.conf` line names
// for an instance: systemd takes the path as a pattern, where a backslash
// stands for the character after it (srv\x2ddata reads srvx2ddata.conf).
std::string environment_file_name(std::string_view instance);

}  // namespace remote_backup
