#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote_backup {

// The marker that may open a known_hosts line.
enum class HostKeyMarker {
  none,            // the key of the hosts named
  cert_authority,  // "@cert-authority": a CA that signs the hosts' certificates
  revoked,         // "@revoked": a key never to be trusted for the hosts named
};

// One line of a known_hosts file, split into its fields as OpenSSH reads
// them; the key is still text, checked when it is imported.
struct KnownHostsLine {
  std::size_t number = 0;  // from 1
  HostKeyMarker marker = HostKeyMarker::none;
  std::string hosts;  // a pattern list or one hashed name
  std::string key_type;
  std::string key_base64;

  bool operator==(const KnownHostsLine&) const = default;
};

// The entry on one line (without its line end); nothing for a blank line,
// a comment or a line that is not well formed, so one bad line never
// hides the others.
std::optional<KnownHostsLine> parse_known_hosts_line(std::string_view line, std::size_t number);

// Every entry of a file's text, lines ending in LF or CRLF.
std::vector<KnownHostsLine> parse_known_hosts(std::string_view text);

}  // namespace remote_backup
