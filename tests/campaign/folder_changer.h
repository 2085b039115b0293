#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "campaign/folder_snapshot.h"

namespace campaign {

// Changes a folder while tar reads it, as a busy server's users would:
// files replaced whole (renamed over), added and removed, never written in
// place, so that every state a file is in is whole and tar reads one of
// them. Keeps every state for the check of the archive.
class FolderChanger {
 public:
  // `stash`: a folder on the same file system, outside `folder`, where the
  // new files are written before they are renamed in.
  FolderChanger(std::string folder, std::string stash, std::uint64_t seed);
  ~FolderChanger();
  FolderChanger(const FolderChanger&) = delete;
  FolderChanger& operator=(const FolderChanger&) = delete;

  void start();
  void stop();
  // After stop(): what tar may have read.
  const FolderHistory& history() const { return history_; }
  unsigned changes_made() const { return changes_; }

 private:
  void change_once(std::uint64_t draw);
  void note(const std::string& path, std::optional<Entry> state);

  std::string folder_;
  std::string stash_;
  std::uint64_t seed_;
  FolderHistory history_;
  std::vector<std::string> files_;  // the files in the folder now
  unsigned changes_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread worker_;
};

}  // namespace campaign
