#pragma once

#include <string>
#include <string_view>

namespace remote_backup {

// The bytes as UTF-8 text, each byte that is not part of a valid UTF-8
// sequence replaced by U+FFFD. Error output of a server can hold anything
// (file names in another encoding); it must still reach the log.
std::string decode_utf8_leniently(std::string_view bytes);

}  // namespace remote_backup
