#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote_backup {

// The parsed command line. Text values are kept exactly as typed.
struct arguments {
  std::string hostname;
  std::int64_t port = 22;
  std::string username;
  std::optional<std::string> password;
  std::optional<std::string> private_key;
  std::string remote_folder;
  std::string local_folder;

  bool operator==(const arguments&) const = default;
};

// Where a secret value sits in the argument list: argument `index` (counted
// without the program name), from character `offset` on.
struct SecretLocation {
  std::size_t index;
  std::size_t offset;
};

struct CommandLine {
  enum class Outcome { run, help, error };
  Outcome outcome = Outcome::run;
  arguments parsed;
  std::string error_message;  // for Outcome::error
  std::vector<SecretLocation> password_locations;
};

// Reads the arguments (program name excluded). Pure: prints nothing, ends nothing.
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace remote_backup
