/*
 * Recognizes and converts numbers typed on the command line, by plain character comparisons that
 * no locale affects. The two public functions differ in scope: is_negative_number judges only the
 * shape and accepts a fraction, while parse_whole_number yields a value and returns nullopt for
 * malformed or out-of-range text.
 */
#include "run/decimal_notation.h"

#include <limits>

namespace remote_backup {
namespace {

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

// The white space a whole number may carry around it: besides the usual
// blanks, the four information separators (0x1c to 0x1f) count as spaces.
bool is_space_around_number(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r') || (c >= '\x1c' && c <= '\x1f');
}

}  // namespace

bool is_negative_number(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  const std::string_view body = arg.substr(1);
  const std::size_t point = body.find('.');
  const auto all_digits = [](std::string_view digits) {
    // No digits at all also passes, which lets `-.5` through; the separate test of `after` is what
    // refuses `-5.`.
    for (char c : digits)
      if (!is_ascii_digit(c)) return false;
    return true;
  };
  if (point == std::string_view::npos) return all_digits(body);
  const std::string_view after = body.substr(point + 1);
  return all_digits(body.substr(0, point)) && !after.empty() && all_digits(after);
}

std::optional<std::int64_t> parse_whole_number(std::string_view text) {
  while (!text.empty() && is_space_around_number(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space_around_number(text.back())) text.remove_suffix(1);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Refuses `_5`, `5_`, `- 5` and a second sign, and guarantees that an underscore in the loop has
  // a character after it.
  if (text.empty() || !is_ascii_digit(text.front()) || !is_ascii_digit(text.back())) return std::nullopt;
  std::uint64_t magnitude = 0;
  // 2^63, the magnitude of the lowest int64 and one more than the highest.
  constexpr std::uint64_t k_limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '_') {
      if (!is_ascii_digit(text[i + 1])) return std::nullopt;  // the last character is a digit
      continue;
    }
    if (!is_ascii_digit(c)) return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so nothing overflows: after 922337203685477580 a digit 8 reaches
    // the limit exactly, while a 9 is refused.
    if (magnitude > (k_limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative && magnitude == k_limit) return std::nullopt;
  // Negated while unsigned, because 2^63 has no positive int64 to negate.
  return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}

}  // namespace remote_backup
