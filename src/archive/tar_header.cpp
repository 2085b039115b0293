#include "archive/tar_header.h"

#include <algorithm>

namespace remote_backup {
namespace {

// isspace() of the C locale, which GNU tar's reading of numbers uses.
bool is_blank(unsigned char byte) {
  return byte == ' ' || (byte >= '\t' && byte <= '\r');
}

bool is_octal_digit(unsigned char byte) {
  return byte >= '0' && byte <= '7';
}

std::optional<std::uint64_t> octal_digits(const unsigned char* field, std::size_t length, std::size_t& at) {
  std::uint64_t value = 0;
  for (; at < length && is_octal_digit(field[at]); ++at) {
    if (value >> 61 != 0) return std::nullopt;
    value = value << 3 | static_cast<std::uint64_t>(field[at] - '0');
  }
  return value;
}

std::optional<std::uint64_t> base_256_digits(const unsigned char* field, std::size_t length, std::size_t& at) {
  std::uint64_t value = 0;
  for (++at; at < length; ++at) {
    if (value >> 56 != 0) return std::nullopt;
    value = value << 8 | field[at];
  }
  return value;
}

// A numeric field as GNU tar reads it: one leading NUL skipped (old tars
// wrote one when the field before overflowed), then blanks, then octal
// digits, ending with a NUL, a blank or the field's end. No digit at all
// reads as 0: GNU tar's volume label leaves its number fields all NULs.
// A field of blanks only is no number.
std::optional<std::uint64_t> field_number(const unsigned char* field, std::size_t length, bool octal_only) {
  std::size_t at = field[0] == '\0' ? 1 : 0;
  for (;; ++at) {
    if (at == length) return std::nullopt;
    if (!is_blank(field[at])) break;
  }
  std::optional<std::uint64_t> value = 0;
  if (is_octal_digit(field[at])) {
    value = octal_digits(field, length, at);
  } else if (!octal_only && field[at] == 0x80) {
    value = base_256_digits(field, length, at);
  }
  if (at < length && field[at] != '\0' && !is_blank(field[at])) return std::nullopt;
  return value;
}

}  // namespace

bool is_zero_block(const unsigned char* block) {
  return std::all_of(block, block + k_tar_block_size, [](unsigned char byte) { return byte == 0; });
}

bool tar_checksum_matches(const unsigned char* block) {
  const auto [field_offset, field_length] = k_tar_checksum_field;
  std::uint64_t unsigned_sum = ' ' * field_length;
  std::int64_t signed_sum = ' ' * static_cast<std::int64_t>(field_length);
  for (std::size_t at = 0; at < k_tar_block_size; ++at) {
    if (at >= field_offset && at < field_offset + field_length) continue;
    unsigned_sum += block[at];
    signed_sum += static_cast<signed char>(block[at]);
  }
  const std::optional<std::uint64_t> stored = field_number(block + field_offset, field_length, true);
  return stored && (*stored == unsigned_sum || static_cast<std::int64_t>(*stored) == signed_sum);
}

std::optional<std::uint64_t> tar_number(const unsigned char* block, TarField field) {
  return field_number(block + field.offset, field.length, false);
}

}  // namespace remote_backup
