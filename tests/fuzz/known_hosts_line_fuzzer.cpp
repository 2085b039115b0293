// libFuzzer target for the known_hosts reader: the input is a file's text.
// Besides not crashing, every entry it returns must be one that a line of
// the input holds, and matching a name against its host field must end.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "host_pattern.h"
#include "known_hosts_file.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool has_blank(std::string_view field) {
  return field.find_first_of(" \t") != std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  std::size_t previous = 0;
  for (const auto& entry : remote_backup::parse_known_hosts(text)) {
    require(entry.number > previous && entry.number <= lines + 1);
    previous = entry.number;
    require(!entry.hosts.empty() && !entry.key_type.empty() && !entry.key_base64.empty());
    require(!has_blank(entry.hosts) && !has_blank(entry.key_type) && !has_blank(entry.key_base64));
    require(entry.hosts.front() != '@' && text.find(entry.hosts) != std::string_view::npos);
    remote_backup::host_field_names(entry.hosts, "[127.0.0.1]:2222");
    remote_backup::host_field_names(entry.hosts, entry.hosts);
  }
  return 0;
}
