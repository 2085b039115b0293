#pragma once

#include <string>
#include <string_view>

#include "run/command_line.h"
#include "run/exit_status.h"

namespace remote_backup {

// Reads the process's arguments, and overwrites each password value in
// `argv` so other local users cannot see it in the process list.
CommandLine parse_arguments(int argc, char* argv[]);

// "PROG: error: MESSAGE" with PROG the last component of the path the program ran under.
std::string program_name_from_path(std::string_view path);

// The name the help and the error line give the program: from `argv[0]`,
// or "remote-backup" when the process was started without one.
std::string program_name_of(int argc, char* argv[]);

// Answers a command line that asks for no run: the help on standard output,
// or the usage and the error line on standard error. Returns the status the
// process ends with.
ExitStatus print_help_or_error(const CommandLine& line, std::string_view program_name);

}  // namespace remote_backup
