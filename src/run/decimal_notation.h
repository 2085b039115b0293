#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace remote_backup {

// -5, -0.5, -.5: a dash that starts a number, so the argument is a value, not an option.
bool is_negative_number(std::string_view arg);

// A whole number in decimal notation: blanks around it, an optional sign,
// digits with single underscores between them, leading zeros allowed.
std::optional<std::int64_t> parse_whole_number(std::string_view text);

}  // namespace remote_backup
