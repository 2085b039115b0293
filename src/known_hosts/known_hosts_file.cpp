#include "known_hosts/known_hosts_file.h"

namespace remote_backup {
namespace {

// OpenSSH separates the fields of a line with spaces and tabs only.
bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

void skip_blanks(std::string_view& text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
}

std::string_view take_field(std::string_view& text) {
  std::size_t end = 0;
  while (end < text.size() && !is_blank(text[end])) ++end;
  const std::string_view field = text.substr(0, end);
  text.remove_prefix(end);
  skip_blanks(text);
  return field;
}

std::optional<HostKeyMarker> marker_named(std::string_view name) {
  if (name == "@cert-authority") return HostKeyMarker::cert_authority;
  if (name == "@revoked") return HostKeyMarker::revoked;
  return std::nullopt;
}

}  // namespace

std::optional<KnownHostsLine> parse_known_hosts_line(std::string_view line, std::size_t number) {
  // ssh reads a line as a C string: a NUL ends it.
  line = line.substr(0, line.find('\0'));
  // A file edited on Windows ends its lines with CR LF.
  while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  skip_blanks(line);
  if (line.empty() || line.front() == '#') return std::nullopt;

  KnownHostsLine entry;
  entry.number = number;
  if (line.front() == '@') {
    const std::optional<HostKeyMarker> marker = marker_named(take_field(line));
    if (!marker) return std::nullopt;
    entry.marker = *marker;
  }
  entry.hosts = take_field(line);
  // A second marker, or nothing but a marker, is as malformed as a line
  // that stops before its key.
  if (entry.hosts.empty() || entry.hosts.front() == '@') return std::nullopt;
  if (line.empty() || line.front() == '#') return std::nullopt;
  entry.key_type = take_field(line);
  entry.key_base64 = take_field(line);
  if (entry.key_base64.empty()) return std::nullopt;
  return entry;
}

std::vector<KnownHostsLine> parse_known_hosts(std::string_view text) {
  std::vector<KnownHostsLine> entries;
  std::size_t number = 0;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) end = text.size();
    if (auto entry = parse_known_hosts_line(text.substr(0, end), ++number)) entries.push_back(std::move(*entry));
    text.remove_prefix(end == text.size() ? end : end + 1);
  }
  return entries;
}

}  // namespace remote_backup
