#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace remote_backup {

// An object's size and the hashes known of it, by rclone's names ("md5",
// "sha1", …); a hash the remote did not give is absent or empty.
struct ObjectFacts {
  std::uint64_t size = 0;
  std::map<std::string, std::string> hashes;
};

struct UploadVerdict {
  bool whole = false;
  std::string reason;  // why not, in the journal's words
  // The hashes that were compared and matched, for the journal.
  std::string compared;
};

// Of the hash types a remote computes (rclone's names), the one to compare:
// the strongest that this side computes too (sha256, then sha1, then md5),
// or none. One is enough to tell other bytes apart; each costs a read of
// the whole copy on the far side and of the stream here.
std::vector<std::string> hash_to_compare(const std::vector<std::string>& remote_hash_types);

// Whether the object the remote shows (`found`, nullopt when it shows none)
// is what was sent: the same size, and the same value for every hash both
// sides know (case aside: remotes differ in the case of hexadecimal). A
// remote that gives no hash is judged on the size alone.
UploadVerdict judge_upload(const ObjectFacts& sent, const std::optional<ObjectFacts>& found);

}  // namespace remote_backup
