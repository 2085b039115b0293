/*
 * Reduces a folder tree to a sorted map of kinds, sizes and hashes, and checks an archive's tree
 * against all that the folder went through. differences() makes two passes: one over the archive,
 * for members the folder can't have given, and one over the first snapshot, for paths the archive
 * lacks. Its messages come in path order within each pass.
 */
#include "campaign/folder_snapshot.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace campaign {
namespace fs = std::filesystem;

// Must give the same value as the block-wise loop in file_entry(), since entries made either way
// are compared. The cast to unsigned keeps bytes above 127 from spreading their sign over the
// upper bits.
std::uint64_t content_hash(const std::string& bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;  // FNV-1a
  for (const char byte : bytes) hash = (hash ^ static_cast<unsigned char>(byte)) * 0x100000001b3ULL;
  return hash;
}

namespace {

Entry file_entry(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  std::uint64_t size = 0;
  char buffer[1 << 16];
  // The last, short block makes read() fail, yet gcount() still tells what came: 70,000 bytes are
  // read as 65,536 and then 4,464.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    for (std::streamsize i = 0; i < in.gcount(); ++i)
      hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 0x100000001b3ULL;
    size += static_cast<std::uint64_t>(in.gcount());
  }
  return {Entry::Kind::file, size, hash, ""};
}

std::string shown(const std::optional<Entry>& entry) {
  if (!entry) return "absent";
  switch (entry->kind) {
    case Entry::Kind::directory:
      return "a folder";
    case Entry::Kind::link:
      return "a link to " + entry->link_target;
    default:
      // Only the last five digits of the hash, to keep messages short; the comparison uses all of
      // it.
      return std::to_string(entry->size) + " B #" + std::to_string(entry->hash % 100000);
  }
}

}  // namespace

Snapshot snapshot_of(const std::string& folder) {
  Snapshot snapshot;
  for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string relative = entry->path().lexically_relative(folder).string();
    // Tested before is_directory(), which follows links and would take a link to a folder for a
    // folder.
    if (entry->is_symlink()) {
      snapshot[relative] = {Entry::Kind::link, 0, 0, fs::read_symlink(entry->path()).string()};
    } else if (entry->is_directory()) {
      snapshot[relative] = {Entry::Kind::directory, 0, 0, ""};
    } else {
      snapshot[relative] = file_entry(entry->path());
    }
  }
  return snapshot;
}

std::vector<std::string> differences(const Snapshot& archive, const FolderHistory& folder) {
  std::vector<std::string> found;
  for (const auto& [path, entry] : archive) {
    const auto changed = folder.changes.find(path);
    if (changed != folder.changes.end()) {
      const auto& states = changed->second;
      // An absent state never equals a member, so a path that was only ever absent besides other
      // contents is still reported.
      if (std::find(states.begin(), states.end(), std::optional<Entry>(entry)) == states.end())
        found.push_back(path + ": " + shown(entry) + ", a state it never had");
      // The first snapshot isn't consulted for a changed path: its list of states is expected to
      // start with that one, as FolderChanger::note() has it.
      continue;
    }
    const auto before = folder.before.find(path);
    if (before == folder.before.end()) {
      found.push_back(path + ": in the archive, never in the folder");
    } else if (!(before->second == entry)) {
      found.push_back(path + ": " + shown(entry) + " in the archive, " + shown(before->second) + " in the folder");
    }
  }
  // A file added meanwhile and missing from the archive isn't reported, since tar may have passed
  // its folder before it came.
  for (const auto& [path, entry] : folder.before) {
    if (archive.contains(path)) continue;
    const auto changed = folder.changes.find(path);
    // Only a path that was absent at some moment may be missing. One that was replaced was there
    // throughout, so it must be in the archive in one of its states.
    const bool absent_once =
        changed != folder.changes.end() &&
        std::find(changed->second.begin(), changed->second.end(), std::nullopt) != changed->second.end();
    if (!absent_once) found.push_back(path + ": " + shown(entry) + " in the folder, missing from the archive");
  }
  return found;
}

}  // namespace campaign
