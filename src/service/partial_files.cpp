/*
 * Tells whether a leftover partial file may be deleted.
 */
#include "service/partial_files.h"

namespace remote_backup {

bool is_abandoned_partial_file(const PartialFileFacts& facts) {
  // Exactly one hour is enough: modified at 1,000, it qualifies from 3,601,000.
  return !facts.claimed_by_live_run && facts.modified_ms <= facts.now_ms - k_abandoned_partial_file_ms;
}

}  // namespace remote_backup
