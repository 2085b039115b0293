#pragma once

#include <cstddef>
#include <string_view>

namespace remote_backup {

// One character decoded from the start of UTF-8 bytes.
struct Utf8Character {
  std::size_t length = 0;  // its bytes; 0 when the bytes do not start a valid character
  char32_t code_point = 0;
};

// The character at the start of `bytes`, strictly: no overlong forms, no
// surrogates, nothing past U+10FFFF, no sequence cut short. Every reader of
// text in the program decodes with this.
Utf8Character decode_utf8(std::string_view bytes);

// The length a sequence starting with `lead` claims (1 to 4), or 0 for a
// byte that cannot start one (a continuation byte, 0xF8 and above).
std::size_t utf8_claimed_length(unsigned char lead);

inline bool is_utf8_continuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace remote_backup
