#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace lab {

// How the tool erases its status line before drawing another or a record.
inline constexpr std::string_view k_erase_line = "\r\x1b[K";

// Terminal output split into what stays on screen and what was drawn and
// erased again.
struct Screen {
  std::string log;                    // what stays: the records
  std::vector<std::string> statuses;  // each status line drawn
};

Screen read_screen(const std::string& terminal_output);

// Columns of UTF-8 text whose characters are each one column wide.
std::size_t columns_of(std::string_view text);

}  // namespace lab
