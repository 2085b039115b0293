#pragma once

#include <cstdint>
#include <string>

namespace lab {

// A tmpfs of `size` bytes (0: the default, half the memory) mounted on the
// empty folder `path` while the object lives. Test programs run in a mount
// namespace of their own (own_world.sh), so nobody else sees it.
class TmpfsMount {
 public:
  TmpfsMount(std::string path, std::uint64_t size, unsigned mode = 0755);
  ~TmpfsMount();
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The world's /tmp (the servers' /tmp) limited to what it holds now and
// `room` bytes more while the object lives, then given its size back.
class TmpRoom {
 public:
  explicit TmpRoom(std::uint64_t room);
  ~TmpRoom();
  TmpRoom(const TmpRoom&) = delete;
  TmpRoom& operator=(const TmpRoom&) = delete;

 private:
  std::uint64_t size_before_ = 0;
};

}  // namespace lab
