#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace remote_backup {

// The numbers an instance's file may hold, and what each may be.
struct InstanceNumberKind {
  std::string_view variable;     // "KEEP"
  std::string_view description;  // "nombre d'archives à garder"
  std::uint64_t lowest;
  std::uint64_t highest;
};

// Each retention count is a whole number from 1 to 100000 (0 would read as
// "keep none" and empty already means "no rule"; 100000 days is 270 years).
inline constexpr std::uint64_t k_highest_retention_count = 100000;
inline constexpr InstanceNumberKind k_keep{"KEEP", "nombre d'archives à garder", 1, k_highest_retention_count};
inline constexpr InstanceNumberKind k_keep_daily{"KEEP_DAILY", "nombre de jours à garder", 1,
                                                 k_highest_retention_count};
inline constexpr InstanceNumberKind k_keep_weekly{"KEEP_WEEKLY", "nombre de semaines à garder", 1,
                                                  k_highest_retention_count};
inline constexpr InstanceNumberKind k_keep_monthly{"KEEP_MONTHLY", "nombre de mois à garder", 1,
                                                   k_highest_retention_count};
inline constexpr InstanceNumberKind k_keep_yearly{"KEEP_YEARLY", "nombre d'années à garder", 1,
                                                  k_highest_retention_count};

// A value read from the instance's file: unset, a number, or refused with
// the journal's message.
struct InstanceNumber {
  std::optional<std::uint64_t> value;  // empty when unset or refused
  std::optional<std::string> refusal;  // the message when refused

  bool refused() const { return refusal.has_value(); }
};

// The text read exactly: empty is unset; otherwise ASCII digits only (no
// sign, no blank, no underscore), leading zeros allowed ("007" is 7), in
// the kind's range, never wrapped. Anything else is refused with a message
// that names the variable and shows the value, made readable:
//   KEEP=abc : nombre d'archives à garder invalide (un entier de 1 à 100000)
InstanceNumber read_instance_number(const InstanceNumberKind& kind, std::string_view text);

}  // namespace remote_backup
