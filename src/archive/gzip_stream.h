#pragma once

#include <zlib.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "archive/stream_fault.h"

namespace remote_backup {

// Unpacks a gzip stream as it arrives: zlib's inflate reads each member's
// header and deflate data, and each member's CRC-32 and length are checked
// here against its trailer (zlib's own CRC-32 would cost several times
// more). Members may follow one another (a valid gzip file, as `cat a.gz
// b.gz` makes), and zero bytes may follow the last one, as gzip allows;
// anything else after the last member that is not another one, and a
// stream that ends inside a member, are faults.
class GzipStream {
 public:
  // Hears the unpacked bytes in order; false stops the reading (the bytes
  // are wrong for what reads them).
  using Unpacked = std::function<bool(const unsigned char* data, std::size_t size)>;

  explicit GzipStream(Unpacked unpacked);

  // Reads the next packed bytes; the first fault, once found (nothing more
  // is read then, nor after `unpacked` said false).
  const std::optional<StreamFault>& read(const unsigned char* data, std::size_t size);
  // After the stream's last byte: a fault unless it ended after a whole member.
  std::optional<StreamFault> end() const;

  // The packed bytes read so far.
  std::uint64_t offset() const { return offset_; }

 private:
  void fail_from_zlib(int status);
  void keep_last_read(const unsigned char* read, std::size_t size);
  void end_member();
  void read_trailing_zeros(const unsigned char* data, std::size_t size);

  std::unique_ptr<z_stream, void (*)(z_stream*)> stream_;
  Unpacked unpacked_;
  std::vector<unsigned char> buffer_;
  std::uint64_t offset_ = 0;
  std::uint64_t member_start_ = 0;
  bool in_member_ = false;
  bool in_trailing_zeros_ = false;
  bool stopped_ = false;
  std::uint64_t members_ = 0;
  // The member's unpacked bytes so far: their CRC-32 and their count.
  std::uint32_t crc_ = 0;
  std::uint32_t length_ = 0;
  // The last packed bytes zlib took: a member's trailer once it has ended.
  std::array<unsigned char, 8> last_read_{};
  std::optional<StreamFault> fault_;
};

}  // namespace remote_backup
