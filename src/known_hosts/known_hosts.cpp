#include "known_hosts/known_hosts.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "known_hosts/host_pattern.h"

namespace remote_backup {
namespace {

// The whole file, or the system's reason for not reading it.
struct FileText {
  std::string text;
  int error = 0;
};

FileText read_whole_file(const std::string& path) {
  FileText file;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    file.error = errno;
    return file;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0) {
      file.text.append(buffer, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR) {
      if (count < 0) file.error = errno;
      break;
    }
  }
  ::close(fd);
  return file;
}

// As for ssh, a revoked certificate revokes the key it certifies.
const RecordedHostKey* revoking_entry(const std::vector<RecordedHostKey>& keys, const PublicKey& key,
                                      std::string_view name) {
  const auto found = std::find_if(keys.begin(), keys.end(), [&](const RecordedHostKey& entry) {
    return entry.marker == HostKeyMarker::revoked && entry.key.same_public_key(key) &&
           host_field_names(entry.hosts, name);
  });
  return found == keys.end() ? nullptr : &*found;
}

// The verdict of the entries that name `name`, as ssh reaches it: the first
// recorded key equal to the server's trusts it, any other recorded key
// (of whatever type) makes it a changed key, and a revoking entry overrides both.
HostKeyVerdict judge_for_name(const std::vector<RecordedHostKey>& keys, const PublicKey& server_key,
                              std::string_view name) {
  HostKeyVerdict verdict;
  for (const auto& entry : keys) {
    if (entry.marker != HostKeyMarker::none || !host_field_names(entry.hosts, name)) continue;
    verdict.line = entry.line;
    if (entry.key == server_key) {
      verdict.status = HostKeyStatus::trusted;
      break;
    }
    verdict.status = HostKeyStatus::changed;
  }
  if (const RecordedHostKey* revoking = revoking_entry(keys, server_key, name))
    return HostKeyVerdict{HostKeyStatus::revoked, revoking->line, false};
  return verdict;
}

bool names_certificate_authority(const std::vector<RecordedHostKey>& keys, std::string_view name) {
  for (const auto& entry : keys)
    if (entry.marker == HostKeyMarker::cert_authority && host_field_names(entry.hosts, name)) return true;
  return false;
}

}  // namespace

std::vector<RecordedHostKey> import_host_keys(std::string_view known_hosts_text) {
  std::vector<RecordedHostKey> keys;
  for (const KnownHostsLine& line : parse_known_hosts(known_hosts_text)) {
    // libssh's own import would ignore bytes after the key and the blob's
    // type name; ssh skips such a line.
    std::optional<PublicKey> key = read_known_hosts_key(line.key_type, line.key_base64);
    if (key) keys.push_back(RecordedHostKey{line.number, line.marker, line.hosts, std::move(*key)});
  }
  return keys;
}

KnownHosts read_known_hosts(const std::string& path) {
  KnownHosts known_hosts;
  known_hosts.path = path;
  const FileText file = read_whole_file(path);
  // A missing file records no host, as for ssh.
  if (file.error != 0 && file.error != ENOENT) known_hosts.unreadable_reason = std::strerror(file.error);
  if (file.error == 0) known_hosts.keys = import_host_keys(file.text);
  return known_hosts;
}

bool revoked_for(const std::vector<RecordedHostKey>& keys, const PublicKey& key, std::string_view name) {
  return revoking_entry(keys, key, name) != nullptr;
}

HostKeyVerdict judge_host_key(const std::vector<RecordedHostKey>& keys, const PublicKey& server_key,
                              std::string_view host, std::uint16_t port) {
  const std::string name = host_lookup_name(host, port);
  HostKeyVerdict verdict = judge_for_name(keys, server_key, name);
  if (verdict.status != HostKeyStatus::unknown) return verdict;
  const std::string name_without_port = host_lookup_name(host, 22);
  if (port != 22) {
    const HostKeyVerdict without_port = judge_for_name(keys, server_key, name_without_port);
    if (without_port.status == HostKeyStatus::trusted || without_port.status == HostKeyStatus::revoked)
      return without_port;
  }
  verdict.certificate_authority_named =
      names_certificate_authority(keys, name) || names_certificate_authority(keys, name_without_port);
  return verdict;
}

}  // namespace remote_backup
