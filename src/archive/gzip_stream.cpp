#include "archive/gzip_stream.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

namespace remote_backup {
namespace {

// Large enough that zlib's copy of its last 32 KiB of output into its
// window, after every call, is a small part of the work.
constexpr std::size_t k_unpacked_block = 256 * 1024;
// zlib's window bits, plus 16: a gzip stream only.
constexpr int k_gzip_only = 15 + 16;
// A member ends with its CRC-32 and its length, four bytes each: zlib
// reads either just before it judges it, so a mismatch is at the field
// that ends where the reading stopped.
constexpr std::uint64_t k_trailer_field = 4;

void end_inflate(z_stream* stream) {
  inflateEnd(stream);
  delete stream;
}

std::unique_ptr<z_stream, void (*)(z_stream*)> start_inflate() {
  auto* stream = new z_stream{};
  const int status = inflateInit2(stream, k_gzip_only);
  if (status == Z_OK) return {stream, end_inflate};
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
      in_member_ = true;
      member_start_ = offset_;
    }
    stream.next_out = buffer_.data();
    stream.avail_out = static_cast<uInt>(buffer_.size());
    const uInt available = stream.avail_in;
    const int status = inflate(&stream, Z_NO_FLUSH);
    offset_ += available - stream.avail_in;
    const std::size_t produced = buffer_.size() - stream.avail_out;
    if (produced > 0 && !unpacked_(buffer_.data(), produced)) {
      stopped_ = true;
      break;
    }
    if (status == Z_STREAM_END) {
      in_member_ = false;
      ++members_;
      inflateReset(&stream);
    } else if (status != Z_OK && status != Z_BUF_ERROR) {
      fail_from_zlib(status);
      break;
    }
  } while (stream.avail_in > 0 || stream.avail_out == 0);
  return fault_;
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
  } else if (std::strcmp(message, "incorrect data check") == 0) {
    fault_ = StreamFault{"gzip CRC-32 mismatch", offset_ - k_trailer_field};
  } else if (std::strcmp(message, "incorrect length check") == 0) {
    fault_ = StreamFault{"gzip length mismatch", offset_ - k_trailer_field};
  } else {
    fault_ = StreamFault{std::string("bad gzip data (") + message + ")", offset_};
  }
}

}  // namespace remote_backup
