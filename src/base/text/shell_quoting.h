#pragma once

#include <string>
#include <string_view>

namespace remote_backup {

// `word` in single quotes for a POSIX shell, so the shell takes it as one
// literal word whatever it holds: spaces, quotes, $, ;, backticks, newlines,
// a leading ~ or -.
std::string quote_for_posix_shell(std::string_view word);

}  // namespace remote_backup
