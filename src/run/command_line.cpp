/*
 * Turns the argument list into a CommandLine in several passes. read_arguments first classifies
 * each argument on its own; a left-to-right loop then pairs options with their values, and the
 * checks for missing and unrecognized arguments come last. The first failure found ends the
 * parsing, so the order of the passes decides which error is reported: an ambiguous prefix beats
 * even an earlier help option, while the help beats whatever follows it.
 */
#include "run/command_line.h"

#include <array>

#include "run/argument_reading.h"
#include "run/command_line_options.h"
#include "run/decimal_notation.h"

namespace remote_backup {
namespace {

using Kind = ArgumentReading::Kind;

// The last value given to each option, as typed.
using GivenValues = std::array<std::optional<std::string>, k_options.size()>;

std::string join(const std::vector<std::string_view>& parts, std::string_view separator) {
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) joined += separator;
    joined += parts[i];
  }
  return joined;
}

CommandLine failure(std::string message) {
  CommandLine line;
  line.outcome = CommandLine::Outcome::error;
  line.error_message = std::move(message);
  return line;
}

// Where the value of the option read at `index` sits: the text joined to
// it, else the next argument when that reads as a value.
std::optional<ValueLocation> value_location(const std::vector<ArgumentReading>& readings, std::size_t index) {
  // Joined text wins even when empty, so `--password=` gives an empty value. `--port=2222` yields
  // the option's own index and offset 7.
  if (readings[index].attached) return ValueLocation{index, readings[index].attached_offset};
  // In `--username --port 22` the next argument reads as an option, so --username has no value;
  // `-5` reads as a value and is taken.
  if (index + 1 < readings.size() && readings[index + 1].kind == Kind::value) return ValueLocation{index + 1, 0};
  return std::nullopt;
}

// The record of a command line that gave every required option.
arguments record_of(GivenValues& given, std::int64_t port) {
  // Dereferences the required values unchecked, so the check for missing options must have passed;
  // it also moves the texts out of `given`.
  return arguments{
      .hostname = std::move(*given[k_hostname]),
      .port = port,
      .username = std::move(*given[k_username]),
      .password = std::move(given[k_password]),
      .private_key = std::move(given[k_private_key]),
      .remote_folder = std::move(*given[k_remote_folder]),
      .local_folder = std::move(*given[k_local_folder]),
  };
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  const std::vector<ArgumentReading> readings = read_arguments(args);
  // An ambiguous prefix is reported first, wherever it stands.
  for (std::size_t i = 0; i < args.size(); ++i)
    if (readings[i].kind == Kind::ambiguous)
      return failure("ambiguous option: " + args[i] + " could match " + join(readings[i].candidates, ", "));

  CommandLine line;
  GivenValues given;
  std::int64_t port = arguments{}.port;
  std::vector<std::string_view> unrecognized;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const ArgumentReading& reading = readings[i];
    if (reading.kind == Kind::help) {
      // `-hostname` ends here, with 'ostname' as the refused text.
      if (reading.attached)
        return failure("argument -h/--help: ignored explicit argument '" + std::string(*reading.attached) + "'");
      line.outcome = CommandLine::Outcome::help;
      return line;
    }
    if (reading.kind != Kind::option) {
      // Collected rather than refused at once, so that a later help option or a missing required
      // option is answered first.
      unrecognized.push_back(args[i]);
      continue;
    }
    const std::optional<ValueLocation> location = value_location(readings, i);
    if (!location)
      return failure("argument " + std::string(k_options[reading.option].name) + ": expected one argument");
    // Steps over a value that sits in the next argument, so the loop does not read it again; for
    // joined text the index stays the same.
    i = location->index;
    std::string value = args[i].substr(location->offset);
    // Repeated passwords are all recorded, including those a later one overrides, since each of
    // them shows in the process list.
    if (reading.option == k_password) line.password_locations.push_back(*location);
    if (reading.option == k_port) {
      // Checked at each occurrence: a malformed port fails even if a valid one follows.
      const std::optional<std::int64_t> number = parse_whole_number(value);
      if (!number) return failure("argument --port: invalid int value: '" + value + "'");
      port = *number;
    }
    given[reading.option] = std::move(value);
  }

  std::vector<std::string_view> missing;
  // Tests presence, not content: `--hostname ""` satisfies the requirement.
  for (std::size_t i = 0; i < k_options.size(); ++i)
    if (k_options[i].required && !given[i]) missing.push_back(k_options[i].name);
  if (!missing.empty()) return failure("the following arguments are required: " + join(missing, ", "));
  if (!unrecognized.empty()) return failure("unrecognized arguments: " + join(unrecognized, " "));
  line.parsed = record_of(given, port);
  return line;
}

}  // namespace remote_backup
