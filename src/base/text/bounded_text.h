#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace remote_backup {

// Bytes a server sends as text (a command's error output), kept within a
// bound whatever it sends: the first and the last half of the bound, and
// the count of those left out between them. A server that writes hundreds
// of megabytes of errors fills neither our memory nor a record.
class BoundedText {
 public:
  static constexpr std::size_t k_default_bound = 64 * 1024;

  explicit BoundedText(std::size_t bound = k_default_bound);

  void append(std::string_view bytes);

  // The bytes kept. When some were left out, a line of our own stands where
  // they were: "[... N bytes left out ...]".
  std::string text() const;

 private:
  std::size_t head_bound_;
  std::size_t tail_bound_;
  std::string head_;
  // The latest bytes; trimmed to tail_bound_ once it holds twice as many,
  // so appending stays cheap.
  std::string tail_;
  std::uint64_t received_ = 0;
};

}  // namespace remote_backup
