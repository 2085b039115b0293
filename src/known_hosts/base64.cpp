#include "known_hosts/base64.h"

#include <algorithm>
#include <cstdint>

namespace remote_backup {
namespace {

constexpr std::string_view k_alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

std::string encode_base64(std::string_view bytes) {
  std::string text;
  for (std::size_t start = 0; start < bytes.size(); start += 3) {
    const std::size_t count = std::min<std::size_t>(3, bytes.size() - start);
    std::uint32_t group = 0;
    for (std::size_t i = 0; i < 3; ++i)
      group = group << 8 | (i < count ? static_cast<unsigned char>(bytes[start + i]) : 0u);
    // Each byte of the group takes one character more than its count; padding fills the rest.
    for (std::size_t i = 0; i < 4; ++i) text += i <= count ? k_alphabet[group >> (18 - 6 * i) & 0x3f] : '=';
  }
  return text;
}

std::optional<std::string> decode_base64(std::string_view text) {
  const auto is_space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::string bytes;
  int state = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != '='; ++i) {
    if (is_space(text[i])) continue;
    const std::size_t value = k_alphabet.find(text[i]);
    if (value == std::string_view::npos) return std::nullopt;
    const auto bits = static_cast<unsigned char>(value);
    // Each character gives six bits; the byte they leave unfinished is
    // kept as the last one, so its spare bits can be checked at the end.
    switch (state) {
      case 0:
        bytes += static_cast<char>(bits << 2);
        break;
      case 1:
        bytes.back() = static_cast<char>(bytes.back() | bits >> 4);
        bytes += static_cast<char>((bits & 0x0f) << 4);
        break;
      case 2:
        bytes.back() = static_cast<char>(bytes.back() | bits >> 2);
        bytes += static_cast<char>((bits & 0x03) << 6);
        break;
      case 3:
        bytes.back() = static_cast<char>(bytes.back() | bits);
        break;
    }
    state = (state + 1) % 4;
  }
  if (i == text.size()) {
    if (state != 0) return std::nullopt;
    return bytes;
  }
  // Padding: "==" after two characters of a group, "=" after three, then
  // only white space, and the bits left over must be zero.
  if (state < 2) return std::nullopt;
  ++i;
  if (state == 2) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size() || text[i] != '=') return std::nullopt;
    ++i;
  }
  for (; i < text.size(); ++i)
    if (!is_space(text[i])) return std::nullopt;
  if (bytes.back() != 0) return std::nullopt;
  bytes.pop_back();
  return bytes;
}

}  // namespace remote_backup
