#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "service/upload_verdict.h"

namespace remote_backup {

// What rclone's JSON says, read strictly: output that is not what these
// commands print is an error, never an empty listing (an empty listing
// would make every archive look missing, or none look superfluous).
class RcloneOutputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The names of the files in `rclone lsjson --files-only` output (one level).
std::vector<std::string> listed_file_names(std::string_view lsjson_output);

// The size and hashes in `rclone lsjson --stat --hash` output for one file.
ObjectFacts listed_object_facts(std::string_view lsjson_stat_output);

// The hash types in `rclone backend features` output ("md5", "sha1", …).
std::vector<std::string> remote_hash_types(std::string_view features_output);

}  // namespace remote_backup
