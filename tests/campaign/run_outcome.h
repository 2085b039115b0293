#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "campaign/folder_snapshot.h"
#include "campaign/process_table.h"

namespace campaign {

// A file the run left in its local folder.
struct LocalFile {
  std::string name;
  bool regular = true;
  unsigned mode = 0;
  std::uint64_t size = 0;
};

// A committed archive read back: whole when gzip and tar read it to its
// end without an error.
struct ArchiveReading {
  bool whole = false;
  std::string error;
  Snapshot members;
};

// What is left on the server once the run has ended and the server has had
// its 5 s.
struct ServerLeftovers {
  std::vector<std::string> staging_files;
  std::vector<ProcessInfo> processes;  // of the test account
};

// Everything the invariants look at after one run.
struct RunOutcome {
  int exit_code = -1;  // when the tool exited
  int killed_by = 0;   // the signal, when one ended it
  bool stopped_at_limit = false;
  std::string error_output;
  std::chrono::milliseconds duration{0};
  int signal_sent = 0;  // the signal the campaign sent the tool, 0 when none
  std::vector<LocalFile> local_files;
  std::map<std::string, ArchiveReading> archives;  // the committed ones, by name
  FolderHistory folder;
  ServerLeftovers leftovers;
};

}  // namespace campaign
