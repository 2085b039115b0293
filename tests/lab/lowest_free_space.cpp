/*
 * Reads free space and total size through statvfs, and tracks the lowest free space with a polling
 * thread. While the thread runs it alone touches lowest_, which is not atomic; stop sets done_ and
 * joins before reading it.
 */
#include "lab/lowest_free_space.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <stdexcept>

namespace lab {
namespace {

struct statvfs status_of(const std::string& path) {
  struct statvfs status {};
  if (::statvfs(path.c_str(), &status) != 0) throw std::runtime_error("cannot read the file system of " + path);
  return status;
}

}  // namespace

std::uint64_t free_space_of(const std::string& path) {
  const struct statvfs status = status_of(path);
  // Widened before multiplying: 2,000,000 blocks of 4096 bytes make 8,192,000,000, too many for 32
  // bits.
  return std::uint64_t{status.f_bavail} * status.f_frsize;
}

std::uint64_t size_of_file_system(const std::string& path) {
  const struct statvfs status = status_of(path);
  return std::uint64_t{status.f_blocks} * status.f_frsize;
}

LowestFreeSpace::LowestFreeSpace(std::string path) : path_(std::move(path)) {
  // Read before the thread starts, so an unreadable path throws to the caller.
  lowest_ = free_space_of(path_);
  looker_ = std::thread([this] {
    for (; !done_; std::this_thread::yield()) lowest_ = std::min(lowest_, free_space_of(path_));
  });
}

LowestFreeSpace::~LowestFreeSpace() {
  stop();
}

std::uint64_t LowestFreeSpace::stop() {
  done_ = true;
  if (looker_.joinable()) looker_.join();
  return lowest_;
}

}  // namespace lab
