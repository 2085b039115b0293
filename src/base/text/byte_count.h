#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace remote_backup {

// A size of 1 KiB or more in the largest binary unit that keeps it at 1 or
// above: the value, and the unit by its power of 1024 less one (0 for KiB,
// 1 for MiB, 2 for GiB, 3 for TiB, the largest).
struct BinaryUnitSize {
  double value;
  std::size_t unit;
};
BinaryUnitSize in_binary_units(std::uint64_t bytes);

// A size as error descriptions give it: "512 bytes", "3.2 MiB", "1.0 GiB"
// (binary units, one decimal, a point whatever the locale).
std::string format_byte_count(std::uint64_t bytes);

}  // namespace remote_backup
