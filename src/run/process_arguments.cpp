/*
 * Turns argv into a CommandLine, blanks password values in place, and answers command lines that
 * ask for no run; parsing works on string copies, so the blanking can't alter what was parsed.
 */
#include "run/process_arguments.h"

#include <cstdio>
#include <cstring>

#include "run/command_line_help.h"

namespace remote_backup {

CommandLine parse_arguments(int argc, char* argv[]) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLine line = parse_command_line(args);
  for (const ValueLocation& secret : line.password_locations) {
    // The index counts args, which leaves out argv[0], so index 2 is argv[3]; the offset skips
    // whatever precedes the value in that argument.
    char* value = argv[secret.index + 1] + secret.offset;
    std::memset(value, 'x', std::strlen(value));
  }
  return line;
}

std::string program_name_from_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string program_name_of(int argc, char* argv[]) {
  return program_name_from_path(argc > 0 && argv[0] ? argv[0] : "remote-backup");
}

ExitStatus print_help_or_error(const CommandLine& line, std::string_view program_name) {
  if (line.outcome == CommandLine::Outcome::help) {
    std::fputs(help_text(program_name).c_str(), stdout);
    std::fflush(stdout);
    return k_exit_success;
  }
  std::fputs(usage_text(program_name).c_str(), stderr);
  std::fprintf(stderr, "%s: error: %s\n", std::string(program_name).c_str(), line.error_message.c_str());
  return k_exit_command_line_error;
}

}  // namespace remote_backup
