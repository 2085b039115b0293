#include "run/command_line.h"

#include <array>

#include "run/command_line_options.h"
#include "run/decimal_notation.h"

namespace remote_backup {
namespace {

constexpr int k_help = -1;

// How one argument reads, before anything is consumed.
struct ArgumentReading {
  enum class Kind { value, known_option, unknown_option, ambiguous };
  Kind kind = Kind::value;
  int option = k_help;                  // for known_option: k_help or an OptionIndex
  std::optional<std::string> attached;  // text joined to the option in the same argument
  std::size_t attached_offset = 0;
  std::vector<std::string_view> candidates;  // for ambiguous
};

// Long names in the order prefixes are matched and ambiguities listed.
std::vector<std::pair<std::string_view, int>> long_names() {
  std::vector<std::pair<std::string_view, int>> names{{k_help_long, k_help}};
  for (std::size_t i = 0; i < k_options.size(); ++i) names.emplace_back(k_options[i].name, static_cast<int>(i));
  return names;
}

std::optional<int> exact_option(std::string_view name) {
  if (name == k_help_short) return k_help;
  for (const auto& [long_name, option] : long_names())
    if (name == long_name) return option;
  return std::nullopt;
}

ArgumentReading read_argument(std::string_view arg) {
  ArgumentReading reading;
  if (arg.empty() || arg[0] != '-') return reading;
  if (const auto option = exact_option(arg)) {
    reading.kind = ArgumentReading::Kind::known_option;
    reading.option = *option;
    return reading;
  }
  if (arg.size() == 1) return reading;  // a lone dash is a value

  const std::size_t equals = arg.find('=');
  const auto attach_after_equals = [&] {
    if (equals == std::string_view::npos) return;
    reading.attached = std::string(arg.substr(equals + 1));
    reading.attached_offset = equals + 1;
  };
  if (equals != std::string_view::npos) {
    if (const auto option = exact_option(arg.substr(0, equals))) {
      reading.kind = ArgumentReading::Kind::known_option;
      reading.option = *option;
      attach_after_equals();
      return reading;
    }
  }

  if (arg[1] == '-') {
    const std::string_view prefix = arg.substr(0, equals);
    std::vector<int> matches;
    for (const auto& [long_name, option] : long_names()) {
      if (long_name.starts_with(prefix)) {
        matches.push_back(option);
        reading.candidates.push_back(long_name);
      }
    }
    if (matches.size() > 1) {
      reading.kind = ArgumentReading::Kind::ambiguous;
      return reading;
    }
    reading.candidates.clear();
    if (matches.size() == 1) {
      reading.kind = ArgumentReading::Kind::known_option;
      reading.option = matches.front();
      attach_after_equals();
      return reading;
    }
  } else if (arg.starts_with(k_help_short)) {
    // "-hostname": the help option with other characters stuck to it.
    reading.kind = ArgumentReading::Kind::known_option;
    reading.option = k_help;
    reading.attached = std::string(arg.substr(2));
    reading.attached_offset = 2;
    return reading;
  }

  if (is_negative_number(arg) || arg.find(' ') != std::string_view::npos) return reading;
  reading.kind = ArgumentReading::Kind::unknown_option;
  return reading;
}

std::string join(const std::vector<std::string>& parts, std::string_view separator) {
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

void store(arguments& parsed, int option, std::string value) {
  switch (option) {
    case k_hostname:
      parsed.hostname = std::move(value);
      break;
    case k_username:
      parsed.username = std::move(value);
      break;
    case k_password:
      parsed.password = std::move(value);
      break;
    case k_private_key:
      parsed.private_key = std::move(value);
      break;
    case k_remote_folder:
      parsed.remote_folder = std::move(value);
      break;
    case k_local_folder:
      parsed.local_folder = std::move(value);
      break;
    default:
      break;
  }
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
  std::size_t end_of_options = args.size();
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      end_of_options = i;
      break;
    }
  }

  for (std::size_t i = 0; i < end_of_options; ++i) {
    const ArgumentReading reading = read_argument(args[i]);
    if (reading.kind == ArgumentReading::Kind::ambiguous) {
      std::vector<std::string> candidates(reading.candidates.begin(), reading.candidates.end());
      return failure("ambiguous option: " + args[i] + " could match " + join(candidates, ", "));
    }
  }

  CommandLine line;
  std::array<bool, k_options.size()> given{};
  std::vector<std::string> unrecognized;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i >= end_of_options) {
      unrecognized.push_back(args[i]);
      continue;
    }
    const ArgumentReading reading = read_argument(args[i]);
    if (reading.kind != ArgumentReading::Kind::known_option) {
      unrecognized.push_back(args[i]);
      continue;
    }
    if (reading.option == k_help) {
      if (reading.attached) return failure("argument -h/--help: ignored explicit argument '" + *reading.attached + "'");
      line.outcome = CommandLine::Outcome::help;
      return line;
    }

    const OptionDefinition& option = k_options[static_cast<std::size_t>(reading.option)];
    std::string value;
    SecretLocation location{i, reading.attached_offset};
    if (reading.attached) {
      value = *reading.attached;
    } else if (i + 1 < end_of_options && read_argument(args[i + 1]).kind == ArgumentReading::Kind::value) {
      value = args[++i];
      location = {i, 0};
    } else {
      return failure("argument " + std::string(option.name) + ": expected one argument");
    }
    given[static_cast<std::size_t>(reading.option)] = true;
    if (reading.option == k_password) line.password_locations.push_back(location);
    if (reading.option == k_port) {
      const auto port = parse_whole_number(value);
      if (!port) return failure("argument --port: invalid int value: '" + value + "'");
      line.parsed.port = *port;
    } else {
      store(line.parsed, reading.option, std::move(value));
    }
  }

  std::vector<std::string> missing;
  for (std::size_t i = 0; i < k_options.size(); ++i)
    if (k_options[i].required && !given[i]) missing.emplace_back(k_options[i].name);
  if (!missing.empty()) return failure("the following arguments are required: " + join(missing, ", "));
  if (!unrecognized.empty()) return failure("unrecognized arguments: " + join(unrecognized, " "));
  return line;
}

}  // namespace remote_backup
