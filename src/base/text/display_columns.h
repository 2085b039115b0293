#pragma once

#include <cstddef>
#include <string_view>

namespace remote_backup {

// How many columns a terminal gives UTF-8 text: one per character, none for
// combining marks, two for wide (East Asian) characters. A byte that does not
// start a valid character counts as one column, as terminals show it.
std::size_t display_columns(std::string_view text);

// The longest start of `text` that fits in `columns`, never cut inside a
// character.
std::string_view fit_to_columns(std::string_view text, std::size_t columns);

}  // namespace remote_backup
