#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "archive/gzip_stream.h"
#include "archive/stream_fault.h"
#include "archive/tar_walk.h"

namespace remote_backup {

// What is wrong with a downloaded archive and where: the byte of the
// download; for a fault of the tar inside, its byte in the unpacked tar and
// how much of the download had been read when it showed (inflate turns
// whole runs of the download into tar bytes at once).
struct ArchiveFault {
  std::string what;
  std::uint64_t download_offset = 0;
  std::optional<std::uint64_t> tar_offset;
  // Not damage: tar wrote no byte (no byte came, or gzip of nothing), as a
  // tar that gave up before its first member leaves it.
  bool empty = false;

  bool operator==(const ArchiveFault&) const = default;
};

// "WHAT at byte N of the download", or "WHAT at byte T of the unpacked tar,
// within the first N bytes of the download".
std::string describe(const ArchiveFault& fault);

// Why the download is no backup: "the archive is damaged: " and where, or
// that it is empty because tar wrote nothing.
std::string why_not_an_archive(const ArchiveFault& fault);

// Whether a download is one whole gzip-compressed tar archive that tar can
// read back, checked as the bytes arrive: the gzip layer (every member's
// CRC-32 and length) and the tar inside (every header's checksum and size,
// the end-of-archive blocks). Bytes in, verdict out.
class ArchiveCheck {
 public:
  ArchiveCheck();
  ArchiveCheck(const ArchiveCheck&) = delete;
  ArchiveCheck& operator=(const ArchiveCheck&) = delete;

  // Reads the next bytes of the download; the first fault, once found
  // (nothing more is read then).
  const std::optional<ArchiveFault>& read(const char* data, std::size_t size);
  // After the download's last byte: its fault, unless it was a whole archive.
  const std::optional<ArchiveFault>& end();

 private:
  void take(const std::optional<StreamFault>& gzip_fault, const std::optional<StreamFault>& tar_fault);

  TarWalk tar_;
  GzipStream gzip_;
  std::optional<ArchiveFault> fault_;
};

}  // namespace remote_backup
