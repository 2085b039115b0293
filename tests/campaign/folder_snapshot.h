#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace campaign {

// What a folder holds, path by path (relative, "docs/a.txt"): enough to
// tell two trees apart without keeping their contents.
struct Entry {
  enum class Kind { file, directory, link } kind = Kind::file;
  std::uint64_t size = 0;
  std::uint64_t hash = 0;   // of a file's bytes
  std::string link_target;  // of a link
  bool operator==(const Entry&) const = default;
};
using Snapshot = std::map<std::string, Entry>;

// The tree under `folder`, links not followed.
Snapshot snapshot_of(const std::string& folder);

std::uint64_t content_hash(const std::string& bytes);

// What a folder held while tar read it: the snapshot before, and every
// state a changed path was in meanwhile (nothing: the path was absent).
struct FolderHistory {
  Snapshot before;
  std::map<std::string, std::vector<std::optional<Entry>>> changes;
};

// How an archive's tree differs from what tar can have read from the
// folder: each member a state its path was in, each path that was there
// throughout present. Empty when it is one of them.
std::vector<std::string> differences(const Snapshot& archive, const FolderHistory& folder);

}  // namespace campaign
