/*
 * Mounts a tmpfs, or resizes the one on /tmp, for as long as an object lives. Both constructors
 * throw when a system call fails, so the destructors run only after a change that is theirs to
 * undo.
 */
#include "lab/tmpfs_mount.h"

#include <sys/mount.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace lab {
namespace {

constexpr std::uint64_t k_page = 4096;

std::uint64_t in_pages(std::uint64_t bytes) {
  // Rounds up to whole pages: 1 gives 4096, 4096 stays, 4097 gives 8192.
  return (bytes + k_page - 1) / k_page * k_page;
}

// Sets the size of the tmpfs on /tmp (own_world.sh mounts it nosuid,nodev).
void resize_tmp(std::uint64_t size) {
  const std::string options = "size=" + std::to_string(size);
  // A remount keeps the files but sets the flags anew, so nosuid and nodev are repeated.
  if (::mount("tmpfs", "/tmp", nullptr, MS_REMOUNT | MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    throw std::runtime_error("cannot resize /tmp to " + std::to_string(size) + " B: " + std::strerror(errno));
}

}  // namespace

TmpfsMount::TmpfsMount(std::string path, std::uint64_t size, unsigned mode) : path_(std::move(path)) {
  // Spells the mode as three octal digits: 0755 is 493, and 493 / 64 = 7, 61 % 8 = 5 and 493 % 8 =
  // 5 give "mode=755".
  std::string options = "mode=" + std::to_string(mode / 64) + std::to_string(mode / 8 % 8) + std::to_string(mode % 8);
  if (size > 0) options += ",size=" + std::to_string(in_pages(size));
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0)
    throw std::runtime_error("cannot mount a tmpfs on " + path_ + ": " + std::strerror(errno));
}

TmpfsMount::~TmpfsMount() {
  ::umount2(path_.c_str(), MNT_DETACH);
}

TmpRoom::TmpRoom(std::uint64_t room) {
  struct statvfs status {};
  if (::statvfs("/tmp", &status) != 0) throw std::runtime_error("cannot read the size of /tmp");
  size_before_ = std::uint64_t{status.f_blocks} * status.f_frsize;
  const std::uint64_t used = std::uint64_t{status.f_blocks - status.f_bfree} * status.f_frsize;
  // With 40960 bytes used and a room of 5000, the limit becomes 40960 + 8192 = 49152.
  resize_tmp(used + in_pages(room));
}

TmpRoom::~TmpRoom() {
  try {
    resize_tmp(size_before_);
  } catch (const std::exception& error) {
    // Every later run would meet a full /tmp: a fault of the harness, not of the tool.
    std::fprintf(stderr, "test lab: %s\n", error.what());
    std::abort();
  }
}

}  // namespace lab
