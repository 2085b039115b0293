#include "run/argument_reading.h"

#include "run/decimal_notation.h"

namespace remote_backup {
namespace {

constexpr std::string_view k_end_of_options = "--";

// The long names `prefix` may stand for, in the order an ambiguity lists
// them: the help option's first, then the table's. A whole name stands for
// itself alone.
std::vector<std::string_view> long_names_starting_with(std::string_view prefix) {
  std::vector<std::string_view> names{k_help_long};
  for (const auto& option : k_options) names.push_back(option.name);
  for (const auto name : names)
    if (name == prefix) return {name};
  std::erase_if(names, [&](std::string_view name) { return !name.starts_with(prefix); });
  return names;
}

OptionIndex option_named(std::string_view long_name) {
  std::size_t index = 0;
  while (k_options[index].name != long_name) ++index;
  return static_cast<OptionIndex>(index);
}

// The option or help that `long_name` names, with the text after the equals
// sign at `equals` in `arg`, if there is one, joined to it.
ArgumentReading named(std::string_view long_name, std::string_view arg, std::size_t equals) {
  ArgumentReading reading;
  if (long_name == k_help_long) {
    reading.kind = ArgumentReading::Kind::help;
  } else {
    reading.kind = ArgumentReading::Kind::option;
    reading.option = option_named(long_name);
  }
  if (equals != std::string_view::npos) {
    reading.attached = arg.substr(equals + 1);
    reading.attached_offset = equals + 1;
  }
  return reading;
}

ArgumentReading read_argument(std::string_view arg) {
  using Kind = ArgumentReading::Kind;
  if (arg.size() < 2 || arg[0] != '-') return {};  // a lone dash is a value too
  const std::size_t equals = arg.find('=');
  const std::string_view name = arg.substr(0, equals);
  if (name == k_help_short) return named(k_help_long, arg, equals);
  if (arg[1] == '-') {
    std::vector<std::string_view> long_names = long_names_starting_with(name);
    if (long_names.size() == 1) return named(long_names.front(), arg, equals);
    if (long_names.size() > 1) return ArgumentReading{.kind = Kind::ambiguous, .candidates = std::move(long_names)};
  } else if (arg.starts_with(k_help_short)) {
    // "-hostname": the help option with other characters stuck to it.
    return ArgumentReading{
        .kind = Kind::help, .attached = arg.substr(k_help_short.size()), .attached_offset = k_help_short.size()};
  }
  if (is_negative_number(arg) || arg.find(' ') != std::string_view::npos) return {};
  return ArgumentReading{.kind = Kind::unknown_option};
}

}  // namespace

std::vector<ArgumentReading> read_arguments(const std::vector<std::string>& args) {
  std::vector<ArgumentReading> readings;
  readings.reserve(args.size());
  bool options_ended = false;
  for (const std::string& arg : args) {
    options_ended = options_ended || arg == k_end_of_options;
    if (options_ended) {
      readings.push_back(ArgumentReading{.kind = ArgumentReading::Kind::positional});
    } else {
      readings.push_back(read_argument(arg));
    }
  }
  return readings;
}

}  // namespace remote_backup
