#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace remote_backup {

// The bytes of base64 `text` as OpenSSH decodes them (white space skipped,
// padding and its spare bits checked); nothing when it is not base64.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace remote_backup
