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

// Where an option's value sits in the argument list: argument `index`
// (counted without the program name), from character `offset` on.
struct ValueLocation {
  std::size_t index;
  std::size_t offset;
};

// What a command line asks for: a run with its arguments, the help, or
// nothing but the report of its first error.
struct CommandLine {
  enum class Outcome { run, help, error };
  Outcome outcome = Outcome::run;
  arguments parsed;                               // for Outcome::run
  std::string error_message;                      // for Outcome::error
  std::vector<ValueLocation> password_locations;  // to hide them in the process list
};

// Reads the arguments (program name excluded). Pure: prints nothing, ends nothing.
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace remote_backup
