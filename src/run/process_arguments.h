#pragma once

#include <string>
#include <string_view>

#include "run/command_line.h"

namespace remote_backup {

// "PROG: error: MESSAGE" with PROG the last component of the path the program ran under.
std::string program_name_from_path(std::string_view path);

// Reads the process's arguments. Returns only for a valid command line without
// help: prints the help and exits 0, or prints usage and error and exits 2.
// Overwrites the password in `argv` so other local users cannot see it in the
// process list.
arguments parse_arguments(int argc, char* argv[]);

}  // namespace remote_backup
