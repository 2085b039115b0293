#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace remote_backup {

// Reads the SSH wire format: big-endian integers and strings that carry
// their length in four bytes before them.
class WireReader {
 public:
  explicit WireReader(std::string_view data) : data_(data) {}

  bool empty() const { return data_.empty(); }

  std::optional<std::uint64_t> integer(std::size_t bytes);
  std::optional<std::string_view> string();

  // A text string: a NUL may only end it, and is not part of it.
  std::optional<std::string_view> text();

  // An unsigned multiple-precision integer, without its leading zeros;
  // OpenSSH refuses a negative one and one above 16384 bits.
  std::optional<std::string_view> bignum();

 private:
  std::string_view data_;
};

class WireWriter {
 public:
  void string(std::string_view value);

  // `magnitude` without leading zeros; a zero byte keeps it positive.
  void bignum(std::string_view magnitude);

  std::string take() { return std::move(data_); }

 private:
  std::string data_;
};

}  // namespace remote_backup
