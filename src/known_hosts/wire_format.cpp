/*
 * Reads and writes the length-prefixed fields of SSH keys. The reader holds a view of what is
 * still unread and each successful read cuts its bytes off the front; text() and bignum() refine
 * what string() returns. The views point into the caller's buffer, which must outlive them.
 */
#include "known_hosts/wire_format.h"

namespace remote_backup {
namespace {

constexpr std::size_t k_largest_bignum = 16384 / 8;

}  // namespace

std::optional<std::uint64_t> WireReader::integer(std::size_t bytes) {
  if (data_.size() < bytes) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < bytes; ++i) value = value << 8 | static_cast<unsigned char>(data_[i]);
  data_.remove_prefix(bytes);
  return value;
}

std::optional<std::string_view> WireReader::string() {
  const auto length = integer(4);
  // The four length bytes are already consumed when this fails, so a reader is not to be used
  // again after a failure.
  if (!length || *length > data_.size()) return std::nullopt;
  const std::string_view value = data_.substr(0, *length);
  data_.remove_prefix(*length);
  return value;
}

std::optional<std::string_view> WireReader::text() {
  auto value = string();
  if (!value) return std::nullopt;
  const std::size_t nul = value->find('\0');
  // "abc\0" gives "abc", while "a\0b" and "a\0\0" are refused because their first NUL is not the
  // last byte.
  if (nul != std::string_view::npos && nul + 1 != value->size()) return std::nullopt;
  if (nul != std::string_view::npos) value->remove_suffix(1);
  return value;
}

std::optional<std::string_view> WireReader::bignum() {
  auto value = string();
  if (!value) return std::nullopt;
  // The sign bit is tested before zeros are stripped: 00 80 is the positive number 128, 80 alone
  // is negative.
  if (!value->empty() && (static_cast<unsigned char>(value->front()) & 0x80) != 0) return std::nullopt;
  if (value->size() > k_largest_bignum + 1 || (value->size() == k_largest_bignum + 1 && value->front() != 0))
    return std::nullopt;
  while (!value->empty() && value->front() == 0) value->remove_prefix(1);
  return value;
}

void WireWriter::string(std::string_view value) {
  const auto length = static_cast<std::uint32_t>(value.size());
  for (int shift = 24; shift >= 0; shift -= 8) data_ += static_cast<char>(length >> shift & 0xff);
  data_.append(value);
}

void WireWriter::bignum(std::string_view magnitude) {
  const bool high_bit = !magnitude.empty() && (static_cast<unsigned char>(magnitude.front()) & 0x80) != 0;
  string(high_bit ? std::string(1, '\0').append(magnitude) : std::string(magnitude));
}

}  // namespace remote_backup
