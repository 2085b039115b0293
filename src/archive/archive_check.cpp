#include "archive/archive_check.h"

namespace remote_backup {

std::string describe(const ArchiveFault& fault) {
  if (!fault.tar_offset) return fault.what + " at byte " + std::to_string(fault.download_offset) + " of the download";
  return fault.what + " at byte " + std::to_string(*fault.tar_offset) + " of the unpacked tar, within the first " +
         std::to_string(fault.download_offset) + " bytes of the download";
}

std::string why_not_an_archive(const ArchiveFault& fault) {
  if (!fault.empty) return "the archive is damaged: " + describe(fault);
  if (fault.download_offset == 0) return "the archive is empty: tar wrote nothing (no byte came)";
  return "the archive is empty: tar wrote nothing (" + std::to_string(fault.download_offset) +
         " bytes of gzip holding no byte)";
}

ArchiveCheck::ArchiveCheck()
    : gzip_([this](const unsigned char* data, std::size_t size) { return !tar_.read(data, size); }) {}

const std::optional<ArchiveFault>& ArchiveCheck::read(const char* data, std::size_t size) {
  if (!fault_) take(gzip_.read(reinterpret_cast<const unsigned char*>(data), size), tar_.fault());
  return fault_;
}

const std::optional<ArchiveFault>& ArchiveCheck::end() {
  if (!fault_) {
    take(gzip_.end(), tar_.end());
    // Whole gzip members that unpack to nothing, or no byte at all.
    if (fault_) fault_->empty = gzip_.offset() == 0 || (fault_->tar_offset && tar_.offset() == 0);
  }
  return fault_;
}

// A fault of the tar stops the gzip layer from reading on, so it is the
// one to report when the gzip layer has none.
void ArchiveCheck::take(const std::optional<StreamFault>& gzip_fault, const std::optional<StreamFault>& tar_fault) {
  if (gzip_fault) {
    fault_ = ArchiveFault{gzip_fault->what, gzip_fault->offset, std::nullopt};
  } else if (tar_fault) {
    fault_ = ArchiveFault{tar_fault->what, gzip_.offset(), tar_fault->offset};
  }
}

}  // namespace remote_backup
