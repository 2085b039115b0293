#include "service/instance_number.h"

#include "base/text/server_text.h"

namespace remote_backup {

namespace {

std::string refusal_message(const InstanceNumberKind& kind, std::string_view text) {
  return std::string(kind.variable) + "=" + readable_server_text(text) + " : " + std::string(kind.description) +
         " invalide (un entier de " + std::to_string(kind.lowest) + " à " + std::to_string(kind.highest) + ")";
}

// The digits' value, or nothing when it is not all ASCII digits or passes
// `highest` (checked digit by digit: no wrap, however long the text).
std::optional<std::uint64_t> digits_value(std::string_view text, std::uint64_t highest) {
  std::uint64_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    if (digit > highest || value > (highest - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

InstanceNumber read_instance_number(const InstanceNumberKind& kind, std::string_view text) {
  if (text.empty()) return {};
  const std::optional<std::uint64_t> value = digits_value(text, kind.highest);
  if (!value || *value < kind.lowest) return {std::nullopt, refusal_message(kind, text)};
  return {value, std::nullopt};
}

}  // namespace remote_backup
