/*
 * Builds tar headers and members as strings and packs them with zlib into gzip streams, down to
 * archives of an exact byte size. tar_header lays the fields out at fixed offsets and computes the
 * checksum last, since it covers all the others. archive_of_size packs one tar twice: first to
 * measure it, then with a comment that fills the gap.
 */
#include "lab/crafted_archive.h"

#include <zlib.h>

#include <cstdio>
#include <stdexcept>

#include "lab/temporary_directory.h"

namespace lab {
namespace {

constexpr std::size_t k_block = 512;

void put(std::string& header, std::size_t offset, const std::string& text) {
  header.replace(offset, text.size(), text);
}

std::string octal(std::uint64_t value, int digits) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", digits, static_cast<unsigned long long>(value));
  return text;
}

// The outer remainder keeps whole blocks as they are: 700 bytes gain 324 zeros, 512 or 0 bytes
// gain none.
std::string padded(const std::string& data) {
  return data + std::string((k_block - data.size() % k_block) % k_block, '\0');
}

}  // namespace

std::string tar_header(const TarHeaderFields& fields) {
  std::string header(k_block, '\0');
  put(header, 0, fields.name.substr(0, 100));
  put(header, 100, octal(0644, 7));
  put(header, 108, octal(0, 7));
  put(header, 116, octal(0, 7));
  // Eleven octal digits end just below 8 GiB. The binary form sets the top bit of the first byte
  // and writes the size from the last byte backwards: 2^33 puts a 2 in size[7].
  if (fields.base_256_size) {
    std::string size(12, '\0');
    size[0] = '\x80';
    for (int at = 11, shift = 0; at > 0 && shift < 64; --at, shift += 8)
      size[at] = static_cast<char>(fields.size >> shift & 0xFF);
    put(header, 124, size);
  } else {
    put(header, 124, octal(fields.size, 11));
  }
  put(header, 136, octal(1700000000, 11));
  header[156] = fields.type;
  // The literal is split so that the NUL and the two zeros are not read as one octal escape; the
  // explicit length keeps the NUL.
  if (fields.magic == TarHeaderFields::Magic::posix)
    put(header, 257,
        std::string("ustar\0"
                    "00",
                    8));
  if (fields.magic == TarHeaderFields::Magic::gnu) put(header, 257, std::string("ustar  \0", 8));
  set_tar_checksum(header);
  return header;
}

// The field itself counts as eight spaces, so those go in before the sum. Unsigned, 512 bytes add
// up to at most 130560, octal 377000, which fits the six digits.
void set_tar_checksum(std::string& header, bool signed_bytes) {
  put(header, 148, std::string(8, ' '));
  long long sum = 0;
  for (const char c : header) sum += signed_bytes ? static_cast<signed char>(c) : static_cast<unsigned char>(c);
  put(header, 148, octal(static_cast<std::uint64_t>(sum), 6) + std::string("\0 ", 2));
}

// The header takes its size from `fields`, not from `data`, so the caller must make them agree or
// may have them differ.
std::string tar_member(const TarHeaderFields& fields, const std::string& data) {
  return tar_header(fields) + padded(data);
}

std::string tar_end() {
  return std::string(2 * k_block, '\0');
}

std::string gzip(const std::string& bytes, int level, const std::string& comment) {
  z_stream stream{};
  if (deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2 failed");
  gz_header header{};
  // zlib keeps only a pointer to the comment, so this copy must live until deflate has written the
  // header.
  std::string comment_text = comment;
  if (!comment.empty()) {
    header.comment = reinterpret_cast<Bytef*>(comment_text.data());
    deflateSetHeader(&stream, &header);
  }
  // Large enough for a single deflate call to finish; anything but Z_STREAM_END is an error.
  std::string packed(deflateBound(&stream, bytes.size()) + comment.size() + 64, '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  const int status = deflate(&stream, Z_FINISH);
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return packed;
}

std::string archive_of_size(std::size_t size) {
  if (size < 4096) throw std::invalid_argument("no archive this test makes is that small");
  // Room for the header, the end blocks, and the stored blocks' own
  // headers (5 bytes for each 32 KiB at most); the comment fills the rest.
  const std::size_t room = 3 * k_block + 64 + size / 4096;
  // Rounded down to whole blocks, so no padding is added: for 1000000 bytes, room is 1844 and
  // data_size 997888.
  const std::size_t data_size = (size - room) / k_block * k_block;
  const std::string tar = tar_member({.name = "zeros", .size = data_size}, std::string(data_size, '\0')) + tar_end();
  const std::size_t bare = gzip(tar, 0).size();
  // At least one character and its NUL must fit, as gzip writes no comment field for an empty
  // comment.
  if (bare + 2 > size) throw std::logic_error("the stored archive came out larger than planned");
  // A comment of n bytes takes n + 1 in the header (its NUL).
  std::string archive = gzip(tar, 0, std::string(size - bare - 1, 'x'));
  if (archive.size() != size) throw std::logic_error("the archive came out at the wrong size");
  return archive;
}

std::string archive_file_of_size(std::size_t size) {
  // Static, so the folder and the paths handed out stay valid for later callers.
  static const TemporaryDirectory folder;
  const std::string path = folder / ("archive-" + std::to_string(size) + ".tar.gz");
  if (!file_exists(path)) write_file(path, archive_of_size(size));
  return path;
}

}  // namespace lab
