#include "archive/pax_records.h"

#include <limits>

namespace remote_backup {
namespace {

// Longer keywords are read no further: they are not "size".
constexpr std::size_t k_longest_keyword_kept = 16;
// A record longer than this is no header any tar writes.
constexpr std::uint64_t k_longest_record = std::uint64_t{1} << 40;

bool is_digit(unsigned char byte) {
  return byte >= '0' && byte <= '9';
}

}  // namespace

bool PaxRecords::read(const unsigned char* data, std::size_t size) {
  for (std::size_t at = 0; at < size && !malformed_; ++at) malformed_ = !read_byte(data[at]);
  return !malformed_;
}

bool PaxRecords::read_byte(unsigned char byte) {
  ++record_read_;
  switch (part_) {
    case Part::length:
      if (byte == ' ' && length_digits_ > 0) {
        part_ = Part::keyword;
        return record_length_ > record_read_;
      }
      if (!is_digit(byte) || record_length_ > k_longest_record) return false;
      record_length_ = record_length_ * 10 + (byte - '0');
      ++length_digits_;
      return true;
    case Part::keyword:
      if (record_read_ == record_length_) return false;  // no '=' within the record
      if (byte == '=') return end_keyword();
      if (keyword_.size() <= k_longest_keyword_kept) keyword_ += static_cast<char>(byte);
      return true;
    case Part::value:
      return read_value_byte(byte);
  }
  return false;
}

bool PaxRecords::end_keyword() {
  if (keyword_.empty()) return false;
  is_size_ = keyword_ == "size";
  part_ = Part::value;
  value_ = 0;
  value_digits_ = 0;
  return record_read_ < record_length_;
}

bool PaxRecords::read_value_byte(unsigned char byte) {
  if (record_read_ < record_length_) {
    if (!is_size_) return true;
    if (!is_digit(byte) || value_ > (std::numeric_limits<std::uint64_t>::max() - 9) / 10) return false;
    value_ = value_ * 10 + (byte - '0');
    ++value_digits_;
    return true;
  }
  // The record's last byte.
  if (byte != '\n') return false;
  // An empty value takes back an earlier record of the keyword.
  if (is_size_) size_ = value_digits_ > 0 ? std::optional<std::uint64_t>(value_) : std::nullopt;
  part_ = Part::length;
  record_length_ = 0;
  record_read_ = 0;
  length_digits_ = 0;
  keyword_.clear();
  return true;
}

}  // namespace remote_backup
