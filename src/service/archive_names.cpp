/*
 * Recognises and builds archive and partial file names by fixed positions. A name must pass the
 * length and literal checks first; then its digit groups become a CivilDateTime, which the
 * calendar check must accept. The partial file check reuses the archive check on the part after
 * the leading dot. Nothing is kept between calls.
 */
#include "service/archive_names.h"

namespace remote_backup {

namespace {

constexpr std::string_view k_archive_prefix = "backup_";
constexpr std::string_view k_archive_suffix = ".tar.gz";
constexpr std::string_view k_partial_marker = ".part-";
// "backup_" + 8 digits + "_" + 6 digits + ".tar.gz"
constexpr std::size_t k_archive_name_length = 29;
constexpr std::size_t k_partial_suffix_letters = 6;

bool is_ascii_digit(char c) {
  return c >= '0' && c <= '9';
}

bool is_ascii_letter_or_digit(char c) {
  return is_ascii_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The value of `count` ASCII digits at `position`, or -1.
int read_digits(std::string_view text, std::size_t position, std::size_t count) {
  int value = 0;
  for (std::size_t index = position; index < position + count; ++index) {
    // No bounds check here: the caller must make sure that position + count fits in the text, as
    // archive_name_time does by testing the length first.
    if (!is_ascii_digit(text[index])) return -1;
    value = value * 10 + (text[index] - '0');
  }
  return value;
}

// `value`'s last `count` decimal digits.
void append_digits(std::string& text, int value, std::size_t count) {
  std::string digits(count, '0');
  // Fills from the right, so short values keep leading zeros (7 with count 2 gives "07") and
  // digits beyond count are dropped.
  for (std::size_t index = count; index > 0 && value > 0; --index, value /= 10)
    digits[index - 1] = static_cast<char>('0' + value % 10);
  text += digits;
}

}  // namespace

std::optional<CivilDateTime> archive_name_time(std::string_view name) {
  if (name.size() != k_archive_name_length || !name.starts_with(k_archive_prefix) ||
      !name.ends_with(k_archive_suffix) || name[15] != '_')
    return std::nullopt;
  const CivilDateTime time{read_digits(name, 7, 4),  read_digits(name, 11, 2), read_digits(name, 13, 2),
                           read_digits(name, 16, 2), read_digits(name, 18, 2), read_digits(name, 20, 2)};
  // A bad digit group reads as -1. The calendar check turns that down in every field but the year,
  // which it doesn't look at, hence the separate test.
  if (time.year < 0 || !is_valid_civil_date_time(time)) return std::nullopt;
  return time;
}

bool is_archive_name(std::string_view name) {
  return archive_name_time(name).has_value();
}

std::string archive_name_for(const CivilDateTime& time) {
  std::string name(k_archive_prefix);
  append_digits(name, time.year, 4);
  append_digits(name, time.month, 2);
  append_digits(name, time.day, 2);
  name += '_';
  append_digits(name, time.hour, 2);
  append_digits(name, time.minute, 2);
  append_digits(name, time.second, 2);
  return name += k_archive_suffix;
}

std::optional<std::string_view> partial_file_archive_name(std::string_view name) {
  // 1 + 29 + 6 + 6 = 42 characters; testing this first keeps name[0] and both substr calls in
  // range.
  const std::size_t length = 1 + k_archive_name_length + k_partial_marker.size() + k_partial_suffix_letters;
  if (name.size() != length || name[0] != '.') return std::nullopt;
  const std::string_view archive = name.substr(1, k_archive_name_length);
  const std::string_view rest = name.substr(1 + k_archive_name_length);
  if (!is_archive_name(archive) || !rest.starts_with(k_partial_marker)) return std::nullopt;
  for (const char c : rest.substr(k_partial_marker.size()))
    if (!is_ascii_letter_or_digit(c)) return std::nullopt;
  return archive;
}

bool is_partial_file_name(std::string_view name) {
  return partial_file_archive_name(name).has_value();
}

}  // namespace remote_backup
