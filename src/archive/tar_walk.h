#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "archive/pax_records.h"
#include "archive/stream_fault.h"
#include "archive/tar_header.h"

namespace remote_backup {

// Walks a tar archive from header to header as it arrives, the way GNU tar
// reads one back: every header's checksum and size, each member's data
// skipped to the next block (a pax header's "size" moving the next
// member's), and the end of the archive: two zero blocks, after which only
// zeros may follow (GNU tar pads the archive to a multiple of 10240 bytes,
// BusyBox tar does not). Member data are never looked at.
class TarWalk {
 public:
  // Reads the next bytes of the tar; the first fault, once found (nothing
  // more is read then).
  const std::optional<StreamFault>& read(const unsigned char* data, std::size_t size);
  // After the tar's last byte: a fault unless the tar was whole.
  std::optional<StreamFault> end() const;

  const std::optional<StreamFault>& fault() const { return fault_; }
  // The tar bytes read so far.
  std::uint64_t offset() const { return offset_; }

 private:
  // What the next bytes are.
  enum class Expect { header, sparse_extension, data, padding, second_zero_block, zeros };

  std::size_t read_block_part(const unsigned char* data, std::size_t size);
  std::size_t read_data(const unsigned char* data, std::size_t size);
  std::size_t read_zeros(const unsigned char* data, std::size_t size);
  void read_block(const unsigned char* block);
  void read_header(const unsigned char* block);
  void start_data(std::uint64_t size);
  void end_data();
  void fail(const char* what, std::uint64_t offset);

  Expect expect_ = Expect::header;
  std::uint64_t offset_ = 0;
  std::array<unsigned char, k_tar_block_size> block_{};
  std::size_t block_filled_ = 0;
  std::uint64_t block_offset_ = 0;
  std::uint64_t member_offset_ = 0;  // the header of the member whose data follow
  std::uint64_t data_left_ = 0;
  std::uint64_t padding_left_ = 0;
  // The member whose data follow, when it is a pax header: its records.
  std::optional<PaxRecords> pax_records_;
  bool pax_is_global_ = false;
  // Sizes pax headers set: the next member's, and every member's after a
  // global header.
  std::optional<std::uint64_t> next_size_;
  std::optional<std::uint64_t> global_size_;
  std::optional<StreamFault> fault_;
};

}  // namespace remote_backup
