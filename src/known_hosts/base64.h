#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace remote_backup {

// `bytes` in padded base64, as ssh writes a hashed host name.
std::string encode_base64(std::string_view bytes);

// The bytes of base64 `text` as OpenSSH decodes them (white space skipped,
// padding and its spare bits checked); nothing when it is not base64. ssh
// decodes a key's blob and a hashed host name's salt with these same rules.
std::optional<std::string> decode_base64(std::string_view text);

}  // namespace remote_backup
