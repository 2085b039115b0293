#pragma once

#include <cstddef>
#include <cstdint>

namespace remote_backup {

// The CRC-32 that ends every gzip member (ISO 3309, as zlib's crc32()
// computes it), continued from `crc` over `size` more bytes. On x86-64
// processors with carry-less multiplication it folds 64 bytes a step and
// costs a seventh of zlib's table-driven loop: the check runs over every
// unpacked byte of every download.
std::uint32_t gzip_crc32(std::uint32_t crc, const unsigned char* data, std::size_t size);

}  // namespace remote_backup
