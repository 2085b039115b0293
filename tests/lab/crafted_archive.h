#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace lab {

// Tar and gzip streams made byte by byte, for the archive check's tests and
// for scripted servers that must send a valid archive.

// The fields of a tar header that tell where the next one starts.
struct TarHeaderFields {
  std::string name = "file";
  char type = '0';
  std::uint64_t size = 0;
  enum class Magic { posix, gnu, none } magic = Magic::posix;
  bool base_256_size = false;  // GNU's form for sizes octal cannot hold
};

// A header block with its checksum filled in.
std::string tar_header(const TarHeaderFields& fields);
// Writes the checksum of `header` into its field, summed over unsigned or
// signed bytes.
void set_tar_checksum(std::string& header, bool signed_bytes = false);
// A member: its header, then `data` padded to the next block.
std::string tar_member(const TarHeaderFields& fields, const std::string& data);
// The two zero blocks that end an archive.
std::string tar_end();

// `bytes` as one gzip member, at zlib's compression `level`, with an
// optional comment in its header.
std::string gzip(const std::string& bytes, int level = 6, const std::string& comment = "");

// A valid .tar.gz of exactly `size` bytes (4096 or more): one member of
// zeros, stored uncompressed, and a header comment that makes up the rest.
std::string archive_of_size(std::size_t size);
// The path of a file that holds archive_of_size(size), made once per test
// program, for servers to send.
std::string archive_file_of_size(std::size_t size);

}  // namespace lab
