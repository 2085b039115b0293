#pragma once

#include <cstdint>
#include <string>

namespace remote_backup {

// What is wrong with a stream of bytes, and the offset in that stream at
// which it shows.
struct StreamFault {
  std::string what;
  std::uint64_t offset = 0;

  bool operator==(const StreamFault&) const = default;
};

}  // namespace remote_backup
