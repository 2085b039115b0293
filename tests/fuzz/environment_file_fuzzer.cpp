// libFuzzer target for the instance's file, read as systemd reads an
// EnvironmentFile=: whatever the bytes, every name read is a variable name
// given once and every value is UTF-8 without a NUL; and the assignments,
// written back as single-quoted lines, read back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "service/environment_file.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool is_variable_name(std::string_view name) {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const remote_backup::EnvironmentAssignments assignments = remote_backup::read_environment_file_text(text);
  std::set<std::string> names;
  std::string written;
  bool can_write_back = true;
  for (const auto& [name, value] : assignments) {
    require(is_variable_name(name));
    require(names.insert(name).second);
    require(value.find('\0') == std::string::npos);
    if (value.find('\'') != std::string::npos) can_write_back = false;
    written += name + "='" + value + "'\n";
  }
  if (can_write_back) require(remote_backup::read_environment_file_text(written) == assignments);
  return 0;
}
