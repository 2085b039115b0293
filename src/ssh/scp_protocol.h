#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace remote_backup {

// What a "C" record of the SCP protocol announces: one regular file.
struct ScpFileHeader {
  unsigned mode = 0;
  std::uint64_t size = 0;
  std::string name;
};

// Parses a "C" record line without its leading 'C' and its line feed
// ("0644 1234 name"), strictly: four octal digits, a decimal size that fits
// in a file offset, and the name we asked for, which must not be a path or
// . or .. — a server cannot choose where the file lands. Throws a
// RemoteError naming what is wrong.
ScpFileHeader read_scp_file_header(std::string_view record, std::string_view expected_name);

}  // namespace remote_backup
