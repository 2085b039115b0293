#pragma once

#include <cstdint>
#include <string>

namespace remote_backup {

// A size as error descriptions give it: "512 bytes", "3.2 MiB", "1.0 GiB"
// (binary units, one decimal, a point whatever the locale).
std::string format_byte_count(std::uint64_t bytes);

}  // namespace remote_backup
