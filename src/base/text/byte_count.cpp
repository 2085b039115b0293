#include "base/text/byte_count.h"

#include <cstdio>
#include <iterator>

namespace remote_backup {

std::string format_byte_count(std::uint64_t bytes) {
  static constexpr const char* k_units[] = {"KiB", "MiB", "GiB", "TiB"};
  if (bytes == 1) return "1 byte";
  if (bytes < 1024) return std::to_string(bytes) + " bytes";
  double value = static_cast<double>(bytes) / 1024;
  std::size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(k_units)) {
    value /= 1024;
    ++unit;
  }
  char text[48];
  std::snprintf(text, sizeof text, "%.1f %s", value, k_units[unit]);
  return text;
}

}  // namespace remote_backup
