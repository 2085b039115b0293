#include "text_decoding.h"

namespace remote_backup {
namespace {

constexpr std::string_view k_replacement = "\xEF\xBF\xBD";

// Length of the valid UTF-8 sequence at the start of `bytes`, or 0.
std::size_t valid_sequence_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // bounds of the second byte: no overlong forms, no surrogates, nothing past U+10FFFF
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (bytes.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// The code point of a control character other than line feed and tab at
// the start of a valid `sequence`, or -1.
int control_code_point(std::string_view sequence) {
  const auto lead = static_cast<unsigned char>(sequence[0]);
  if (sequence.size() == 1) return (lead < 0x20 && lead != '\n' && lead != '\t') || lead == 0x7F ? lead : -1;
  if (sequence.size() == 2 && lead == 0xC2) {
    const auto second = static_cast<unsigned char>(sequence[1]);
    if (second <= 0x9F) return second;  // U+0080-U+009F, the C1 controls
  }
  return -1;
}

void append_escape(std::string& text, int code_point) {
  constexpr std::string_view k_digits = "0123456789abcdef";
  text += "\\x";
  text += k_digits[static_cast<std::size_t>(code_point) >> 4];
  text += k_digits[static_cast<std::size_t>(code_point) & 0xF];
}

}  // namespace

std::string readable_server_text(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = valid_sequence_length(bytes);
    if (length == 0) {
      text += k_replacement;
      bytes.remove_prefix(1);
      continue;
    }
    const std::string_view sequence = bytes.substr(0, length);
    if (const int code_point = control_code_point(sequence); code_point >= 0) {
      append_escape(text, code_point);
    } else {
      text += sequence;
    }
    bytes.remove_prefix(length);
  }
  return text;
}

}  // namespace remote_backup
