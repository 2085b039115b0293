#pragma once

#include <string>
#include <string_view>

namespace remote_backup {

// "usage: PROG [-h] --hostname HOSTNAME ...", wrapped to 78 columns.
std::string usage_text(std::string_view program_name);
// The usage, the program's description and one entry per option.
std::string help_text(std::string_view program_name);

}  // namespace remote_backup
