#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace lab {

// One entry of a tree to back up: a folder ('d'), a file ('f', with its
// content), a symbolic link ('l', to `text`) or a hard link ('h', to the
// file `text`), with its mode and owner.
struct TreeEntry {
  std::string path;  // "" is the root
  char type;
  mode_t mode;
  uid_t owner;
  gid_t group;
  std::string text;
};

// Makes the entries under `root`, in order (a folder before what it holds).
void make_tree(const std::string& root, const std::vector<TreeEntry>& entries);

// Every entry under `root` (itself as "."), by relative name: type, mode,
// owner, then the content, the link's target, or the names that share the
// file (hard links). Two trees are the same when these are equal.
std::map<std::string, std::string> describe_tree(const std::string& root);

}  // namespace lab
