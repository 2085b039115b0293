#pragma once

// How GoogleTest shows the archive check's faults in a failed expectation.

#include <optional>
#include <ostream>

#include "archive/archive_check.h"
#include "archive/stream_fault.h"

namespace remote_backup {

inline void PrintTo(const StreamFault& fault, std::ostream* out) {
  *out << '"' << fault.what << "\" at " << fault.offset;
}

inline void PrintTo(const ArchiveFault& fault, std::ostream* out) {
  *out << '"' << describe(fault) << '"';
}

}  // namespace remote_backup
