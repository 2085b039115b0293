#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace lab {

// The lowest free space (statvfs's f_bavail) of the file system holding
// `path` while the object looks, read over and over by a thread of its own:
// what a run took from it at its fullest.
class LowestFreeSpace {
 public:
  explicit LowestFreeSpace(std::string path);
  ~LowestFreeSpace();
  LowestFreeSpace(const LowestFreeSpace&) = delete;
  LowestFreeSpace& operator=(const LowestFreeSpace&) = delete;

  // Stops looking; the lowest seen, in bytes.
  std::uint64_t stop();

 private:
  std::string path_;
  std::atomic<bool> done_ = false;
  std::uint64_t lowest_ = UINT64_MAX;
  std::thread looker_;
};

// What statvfs says is free for an unprivileged user on the file system
// holding `path`, and its size, in bytes.
std::uint64_t free_space_of(const std::string& path);
std::uint64_t size_of_file_system(const std::string& path);

}  // namespace lab
