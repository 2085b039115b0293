#pragma once

#include <cstdint>

namespace remote_backup {

// What is known of a partial file the tool writes beside an archive while
// it downloads (".backup_….tar.gz.part-XXXXXX"), which a run killed with
// SIGKILL leaves behind.
struct PartialFileFacts {
  std::int64_t modified_ms = 0;  // the file's modification time, Unix time
  std::int64_t now_ms = 0;
  // Whether a live process of this account holds the claim of the archive
  // name the file is for in its folder
  // (is_held_by_this_user(local_folder_claim(name, folder))): the run
  // writing it lives.
  bool claimed_by_live_run = false;
};

// A live run rewrites its partial file at least every 40 s (a silent link
// is declared dead by then): one untouched for an hour has no writer left.
inline constexpr std::int64_t k_abandoned_partial_file_ms = 60 * 60 * 1000;

// Whether the file can go: no live run claims its name, and it is untouched
// for an hour. A time later than now (a clock set back) keeps it, and the
// claim keeps a live run's file even when the clock jumped forward.
bool is_abandoned_partial_file(const PartialFileFacts& facts);

}  // namespace remote_backup
