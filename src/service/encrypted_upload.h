#pragma once

#include <string>
#include <vector>

#include "service/upload_verdict.h"

namespace remote_backup {

// Streams the archive open at `archive_fd` through `age -R recipients_file`
// into `upload_command` (a program that writes its input to the remote),
// a block at a time: the archive is never held in memory, and the encrypted
// bytes are hashed on their way (age's output differs at each run, so only
// what was sent can be compared with what arrived). Returns their size and,
// of `hash_types`, those this side can compute (md5, sha1, sha256). An age
// or upload program that fails is an OffsiteError; a stop signal on
// `stop_fd` (see wait_until_ready) ends both programs at once.
ObjectFacts upload_encrypted(int archive_fd, const std::string& recipients_file,
                             const std::vector<std::string>& upload_command, const std::vector<std::string>& hash_types,
                             int stop_fd = -1);

}  // namespace remote_backup
