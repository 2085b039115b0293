#include "lab/tool.h"

#include <regex>

namespace lab {

ToolHome::ToolHome() {
  make_directory(ssh_directory(), 0700);
  write_file(known_hosts(), "", 0644);
}

void ToolHome::trust(const TestSshServer& server) const {
  write_file(known_hosts(), read_file(known_hosts()) + server.known_hosts_line());
}

ProcessOptions ToolHome::process_options() const {
  ProcessOptions options;
  options.environment["HOME"] = path();
  options.environment["SSH_AUTH_SOCK"] = std::nullopt;
  return options;
}

std::vector<std::string> tool_command(const std::vector<std::string>& args) {
  std::vector<std::string> command{REMOTE_BACKUP_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

std::vector<std::string> log_records(const std::string& error_output) {
  static const std::regex record(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - (INFO|ERROR) - ([\s\S]*)$)");
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < error_output.size()) {
    std::size_t end = error_output.find('\n', start);
    if (end == std::string::npos) end = error_output.size();
    const std::string line = error_output.substr(start, end - start);
    std::smatch parts;
    if (std::regex_match(line, parts, record)) {
      records.push_back(parts[1].str() + " - " + parts[2].str());
    } else if (!records.empty()) {
      records.back() += "\n" + line;
    } else {
      records.push_back("?? " + line);
    }
    start = end + 1;
  }
  return records;
}

}  // namespace lab
