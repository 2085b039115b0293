#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/command_line_options.h"

namespace remote_backup {

// How one argument reads on its own, before any option takes a value.
struct ArgumentReading {
  enum class Kind {
    value,           // text: an option before it may take it as its value
    option,          // one of the seven options, by its name or a prefix only it has
    help,            // -h, --help or a prefix only it has
    unknown_option,  // a dash and a name no option has
    ambiguous,       // a prefix of more than one long name
    positional,      // "--" and every argument after it
  };
  Kind kind = Kind::value;
  OptionIndex option = k_hostname;  // for an option
  std::optional<std::string_view> attached =
      std::nullopt;                               // for an option or the help: text joined to it in the same argument
  std::size_t attached_offset = 0;                // where that text starts in the argument
  std::vector<std::string_view> candidates = {};  // for an ambiguous prefix: the long names it could mean
};

// Each argument read once, in order. The readings point into `args`.
std::vector<ArgumentReading> read_arguments(const std::vector<std::string>& args);

}  // namespace remote_backup
