/*
 * Sets up the isolated surroundings in which the SSH clients under test run, and turns their
 * standard error into records a test can compare. ToolHome writes an empty known_hosts; trust()
 * adds host keys to it, and must do so before a run that is to accept the server.
 * process_options() carries that home into both the tool's runs and run_openssh_client().
 * log_records() then works line by line, with record_start() deciding where a record begins.
 */
#include "lab/tool.h"

#include <cctype>
#include <optional>
#include <string_view>

#include "lab/test_identities.h"

namespace lab {

ToolHome::ToolHome() {
  make_directory(ssh_directory(), 0700);
  write_file(known_hosts(), "", 0644);
}

void ToolHome::trust(const std::string& host_public_key, int port) const {
  write_file(known_hosts(),
             read_file(known_hosts()) + "[127.0.0.1]:" + std::to_string(port) + " " + host_public_key + "\n");
}

ProcessOptions ToolHome::process_options() const {
  ProcessOptions options;
  options.environment["HOME"] = path();
  options.environment["SSH_AUTH_SOCK"] = std::nullopt;
  return options;
}

// BatchMode makes ssh fail where it would otherwise prompt, and "-F none" keeps the machine's own
// ssh configuration out. known_hosts is named outright because ssh does not look to HOME for it.
ProcessResult run_openssh_client(const ToolHome& home, const std::string& host, int port) {
  return run_process({"ssh",
                      "-F",
                      "none",
                      "-o",
                      "BatchMode=yes",
                      "-o",
                      "StrictHostKeyChecking=yes",
                      "-o",
                      "UserKnownHostsFile=" + home.known_hosts(),
                      "-o",
                      "GlobalKnownHostsFile=/dev/null",
                      "-o",
                      "IdentitiesOnly=yes",
                      "-i",
                      TestKeys::get().rsa_openssh,
                      "-p",
                      std::to_string(port),
                      "-l",
                      "root",
                      host,
                      "true"},
                     home.process_options());
}

std::vector<std::string> tool_command(const std::vector<std::string>& args) {
  std::vector<std::string> command{REMOTE_BACKUP_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  return command;
}

namespace {

// "YYYY-MM-DD HH:MM:SS,mmm": digits where the pattern has 9s.
bool starts_with_time_stamp(const std::string& line) {
  static const std::string pattern = "9999-99-99 99:99:99,999";
  if (line.size() < pattern.size()) return false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const bool digit = std::isdigit(static_cast<unsigned char>(line[i])) != 0;
    if (pattern[i] == '9' ? !digit : line[i] != pattern[i]) return false;
  }
  return true;
}

// What starts every line of a record after its first.
constexpr std::string_view k_continuation = "    ";

// "LEVEL - message" when `line` is the first line of a record.
std::optional<std::string> record_start(const std::string& line) {
  if (!starts_with_time_stamp(line)) return std::nullopt;
  for (const char* level : {"INFO", "ERROR"}) {
    const std::string head = std::string(" - ") + level + " - ";
    // 23 is the length of the time stamp pattern. The check above ensures the line is at least
    // that long, which compare() needs in order not to throw.
    if (line.compare(23, head.size(), head) == 0) return level + (" - " + line.substr(23 + head.size()));
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> log_records(const std::string& error_output) {
  std::vector<std::string> records;
  std::size_t start = 0;
  while (start < error_output.size()) {
    std::size_t end = error_output.find('\n', start);
    // A last line without a newline still counts; start then lands past the end and the loop
    // stops.
    if (end == std::string::npos) end = error_output.size();
    const std::string line = error_output.substr(start, end - start);
    if (const auto record = record_start(line)) {
      records.push_back(*record);
    } else if (!records.empty() && (line.empty() || line.starts_with(k_continuation))) {
      records.back() += "\n" + line;
    } else {
      records.push_back("?? " + line);
    }
    start = end + 1;
  }
  return records;
}

}  // namespace lab
