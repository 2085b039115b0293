#include "run/process_arguments.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "run/command_line_help.h"
#include "run/exit_status.h"

namespace remote_backup {

std::string program_name_from_path(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

arguments parse_arguments(int argc, char* argv[]) {
  const std::string program_name = program_name_from_path(argc > 0 && argv[0] ? argv[0] : "remote-backup");
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  CommandLine line = parse_command_line(args);

  for (const SecretLocation& secret : line.password_locations) {
    char* value = argv[secret.index + 1] + secret.offset;
    std::memset(value, 'x', std::strlen(value));
  }

  switch (line.outcome) {
    case CommandLine::Outcome::help:
      std::fputs(help_text(program_name).c_str(), stdout);
      std::fflush(stdout);
      std::exit(k_exit_success);
    case CommandLine::Outcome::error:
      std::fputs(usage_text(program_name).c_str(), stderr);
      std::fprintf(stderr, "%s: error: %s\n", program_name.c_str(), line.error_message.c_str());
      std::exit(k_exit_command_line_error);
    case CommandLine::Outcome::run:
      break;
  }
  return std::move(line.parsed);
}

}  // namespace remote_backup
