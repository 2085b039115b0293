#include "base/text/byte_count.h"

#include <cstdio>

namespace remote_backup {

BinaryUnitSize in_binary_units(std::uint64_t bytes) {
  constexpr std::size_t k_largest_unit = 3;
  BinaryUnitSize size{static_cast<double>(bytes) / 1024, 0};
  while (size.value >= 1024 && size.unit < k_largest_unit) {
    size.value /= 1024;
    ++size.unit;
  }
  return size;
}

std::string format_byte_count(std::uint64_t bytes) {
  static constexpr const char* k_units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes == 1) return "1 byte";
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  const BinaryUnitSize size = in_binary_units(bytes);
  char text[48];
  std::snprintf(text, sizeof text, "%.1f %s", size.value, k_units[size.unit]);
  return text;
}

}  // namespace remote_backup
