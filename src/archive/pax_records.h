#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace remote_backup {

// The records of a pax extended header ("LENGTH KEYWORD=VALUE\n", LENGTH
// counting the whole record), read as they arrive: only their shape and
// the "size" keyword matter here, since that is what moves the next
// header. Nothing is kept but the record being read.
class PaxRecords {
 public:
  // Reads the next bytes of the header's data; false once they cannot be
  // pax records (nothing more is read then).
  bool read(const unsigned char* data, std::size_t size);
  // After the data's last byte: whether they were whole records.
  bool complete() const { return !malformed_ && part_ == Part::length && length_digits_ == 0; }

  // The value of the last "size" record, once complete.
  const std::optional<std::uint64_t>& size() const { return size_; }

 private:
  enum class Part { length, keyword, value };
  bool read_byte(unsigned char byte);
  bool end_keyword();
  bool read_value_byte(unsigned char byte);

  Part part_ = Part::length;
  bool malformed_ = false;
  std::uint64_t record_length_ = 0;
  std::uint64_t record_read_ = 0;  // bytes of the record so far, its length digits included
  std::size_t length_digits_ = 0;
  std::string keyword_;
  bool is_size_ = false;
  std::uint64_t value_ = 0;
  std::size_t value_digits_ = 0;
  std::optional<std::uint64_t> size_;
};

}  // namespace remote_backup
