#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace remote_backup {

// The pieces of a tar header block that tell where the next header starts:
// the fields of POSIX ustar, and GNU's old sparse format.
inline constexpr std::size_t k_tar_block_size = 512;

struct TarField {
  std::size_t offset;
  std::size_t length;
};
inline constexpr TarField k_tar_size_field{124, 12};
inline constexpr TarField k_tar_checksum_field{148, 8};
inline constexpr std::size_t k_tar_type_offset = 156;
// GNU's sparse member ('S') says in this byte of its header, and each
// extension block in the last byte of its entries, that another extension
// block of the sparse map follows.
inline constexpr std::size_t k_gnu_sparse_extended_offset = 482;
inline constexpr std::size_t k_gnu_sparse_extension_extended_offset = 504;

bool is_zero_block(const unsigned char* block);

// Whether the checksum field holds the sum of the header's bytes, that
// field counted as spaces: as POSIX sums them (unsigned bytes) or as old
// GNU and Sun tars did (signed bytes).
bool tar_checksum_matches(const unsigned char* block);

// The number in a numeric field, as GNU tar reads it: octal digits after
// an optional NUL and optional blanks, ending with a blank, a NUL or the
// field's end (no digit at all is 0, as in the all-NUL fields of GNU tar's
// volume label); or, for numbers too large for octal, GNU's base-256 (the
// first byte 0x80, then the value big-endian). Nothing for anything else,
// a field of blanks only, a negative base-256 number or one beyond 64 bits.
std::optional<std::uint64_t> tar_number(const unsigned char* block, TarField field);

}  // namespace remote_backup
