#pragma once

#include <string_view>

namespace remote_backup {

// Calls `take(line)` for each line of `text`, without its '\n'; a last line
// without one counts too, and an empty text has no lines.
template <typename Take>
void for_each_line(std::string_view text, Take take) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    take(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

}  // namespace remote_backup
