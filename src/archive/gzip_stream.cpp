#include "archive/gzip_stream.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "archive/crc32.h"

namespace remote_backup {
namespace {

// Large enough that zlib's copy of its last 32 KiB of output into its
// window, after every call, is a small part of the work.
constexpr std::size_t k_unpacked_block = 256 * 1024;
// zlib's window bits, plus 16: a gzip stream only.
constexpr int k_gzip_only = 15 + 16;
// A member ends with the CRC-32 and the length (modulo 2^32) of its
// unpacked bytes, four bytes each, least significant first.
constexpr std::uint64_t k_trailer_field = 4;

std::uint32_t little_endian(const unsigned char* bytes) {
  return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
         std::uint32_t{bytes[3]} << 24;
}

void end_inflate(z_stream* stream) {
  inflateEnd(stream);
  delete stream;
}

std::unique_ptr<z_stream, void (*)(z_stream*)> start_inflate() {
  auto* stream = new z_stream{};
  const int status = inflateInit2(stream, k_gzip_only);
  // The CRC-32 and length are ours to check; zlib still reads the trailer.
  if (status == Z_OK && inflateValidate(stream, 0) == Z_OK) return {stream, end_inflate};
  delete stream;
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  throw std::runtime_error("cannot start zlib's inflate (status " + std::to_string(status) + ")");
}

}  // namespace

GzipStream::GzipStream(Unpacked unpacked)
    : stream_(start_inflate()), unpacked_(std::move(unpacked)), buffer_(k_unpacked_block) {}

const std::optional<StreamFault>& GzipStream::read(const unsigned char* data, std::size_t size) {
  if (fault_ || stopped_) return fault_;
  z_stream& stream = *stream_;
  stream.next_in = const_cast<unsigned char*>(data);  // zlib's input is not const unless built with ZLIB_CONST
  stream.avail_in = static_cast<uInt>(size);
  // Until the input is used and zlib holds no more output for us.
  do {
    if (!in_member_ && stream.avail_in > 0) {
      if (members_ > 0 && (in_trailing_zeros_ || *stream.next_in == 0)) {
        read_trailing_zeros(stream.next_in, stream.avail_in);
        break;
      }
      in_member_ = true;
      member_start_ = offset_;
    }
    stream.next_out = buffer_.data();
    stream.avail_out = static_cast<uInt>(buffer_.size());
    const unsigned char* read_from = stream.next_in;
    const int status = inflate(&stream, Z_NO_FLUSH);
    keep_last_read(read_from, static_cast<std::size_t>(stream.next_in - read_from));
    const std::size_t produced = buffer_.size() - stream.avail_out;
    crc_ = gzip_crc32(crc_, buffer_.data(), produced);
    length_ += static_cast<std::uint32_t>(produced);
    if (produced > 0 && !unpacked_(buffer_.data(), produced)) {
      stopped_ = true;
      break;
    }
    if (status == Z_STREAM_END) {
      end_member();
      if (fault_) break;
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      fail_from_zlib(status);
      break;
    }
  } while (stream.avail_in > 0 || stream.avail_out == 0);
  return fault_;
}

void GzipStream::keep_last_read(const unsigned char* read, std::size_t size) {
  offset_ += size;
  const std::size_t kept = std::min(size, last_read_.size());
  std::copy(last_read_.begin() + kept, last_read_.end(), last_read_.begin());
  std::copy_n(read + size - kept, kept, last_read_.end() - kept);
}

// gzip ends quietly when only zero bytes follow the last member (tars
// that pad what they write to a whole block pad the compressed stream);
// anything else after it, a member after zeros included, gzip reads as
// garbage.
void GzipStream::read_trailing_zeros(const unsigned char* data, std::size_t size) {
  in_trailing_zeros_ = true;
  const unsigned char* other = std::find_if(data, data + size, [](unsigned char byte) { return byte != 0; });
  if (other != data + size) fault_ = StreamFault{"data after the last gzip member", offset_ + (other - data)};
  offset_ += static_cast<std::uint64_t>(other - data);
  stream_->avail_in = 0;
}

void GzipStream::end_member() {
  const unsigned char* trailer = last_read_.data();
  if (little_endian(trailer) != crc_) {
    fault_ = StreamFault{"gzip CRC-32 mismatch", offset_ - 2 * k_trailer_field};
  } else if (little_endian(trailer + k_trailer_field) != length_) {
    fault_ = StreamFault{"gzip length mismatch", offset_ - k_trailer_field};
  }
  in_member_ = false;
  ++members_;
  crc_ = 0;
  length_ = 0;
  inflateReset(stream_.get());
}

std::optional<StreamFault> GzipStream::end() const {
  if (fault_) return fault_;
  if (in_member_) return StreamFault{"the download ends inside a gzip member", offset_};
  if (members_ == 0) return StreamFault{"the download is empty", 0};
  return std::nullopt;
}

void GzipStream::fail_from_zlib(int status) {
  if (status == Z_MEM_ERROR) throw std::bad_alloc();
  const char* message = stream_->msg ? stream_->msg : "";
  if (std::strcmp(message, "incorrect header check") == 0) {
    fault_ = StreamFault{members_ == 0 ? "not gzip data" : "data after the last gzip member", member_start_};
  } else {
    fault_ = StreamFault{std::string("bad gzip data (") + message + ")", offset_};
  }
}

}  // namespace remote_backup
