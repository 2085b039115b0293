// libFuzzer target for the archive check: the input is what a server's tar
// may leave, whole or damaged, fed to the check in pieces whose size the
// first byte chooses. The check must not fail on any input, and must find
// the same fault, at the same offset in the tar, in pieces as when the
// download arrives whole (the download's own offset of a tar fault says
// how much had been read, which pieces change).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "archive/archive_check.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

std::optional<remote_backup::ArchiveFault> verdict(std::string_view download, std::size_t piece) {
  remote_backup::ArchiveCheck check;
  for (std::size_t at = 0; at < download.size(); at += piece)
    if (check.read(download.data() + at, std::min(piece, download.size() - at))) break;
  return check.end();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = 1 + std::size_t{data[0]} * 7;
  const std::string_view download(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::optional<remote_backup::ArchiveFault> whole = verdict(download, download.size() + 1);
  const std::optional<remote_backup::ArchiveFault> in_pieces = verdict(download, piece);
  require(whole.has_value() == in_pieces.has_value());
  if (whole) {
    require(whole->what == in_pieces->what);
    require(whole->empty == in_pieces->empty);
    require(whole->tar_offset == in_pieces->tar_offset);
    require(whole->download_offset <= download.size() && in_pieces->download_offset <= download.size());
  }
  return 0;
}
