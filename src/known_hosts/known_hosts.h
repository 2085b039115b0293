#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "known_hosts/known_hosts_file.h"
#include "known_hosts/public_key_blob.h"

namespace remote_backup {

// A known_hosts entry whose key OpenSSH would read.
struct RecordedHostKey {
  std::size_t line = 0;
  HostKeyMarker marker = HostKeyMarker::none;
  std::string hosts;
  PublicKey key;
};

// The user's known_hosts file as read before connecting. A missing file
// records nothing; a file that exists but cannot be read keeps the
// system's reason, reported once the server's key is known.
struct KnownHosts {
  std::string path;
  std::string unreadable_reason;
  std::vector<RecordedHostKey> keys;
};

// Reads and parses `path`; never throws for the file's content or access.
KnownHosts read_known_hosts(const std::string& path);

// The entries of `known_hosts_text` whose key reads as OpenSSH reads it:
// a type field among OpenSSH's names, a blob of that type and nothing
// after the key; other lines are skipped like any malformed line.
std::vector<RecordedHostKey> import_host_keys(std::string_view known_hosts_text);

enum class HostKeyStatus { trusted, unknown, changed, revoked };

struct HostKeyVerdict {
  HostKeyStatus status = HostKeyStatus::unknown;
  std::size_t line = 0;  // the entry that decided, for trusted, changed and revoked
  // For an unknown key: an "@cert-authority" entry names the host.
  bool certificate_authority_named = false;
};

// Judges the key `server_key` that `host` presented on `port` as OpenSSH
// does: the entries for "[host]:port" (or "host" on port 22) decide; a key
// that any of them revokes is refused; when none records a key for the
// host, an entry for the host without port may trust the same key.
HostKeyVerdict judge_host_key(const std::vector<RecordedHostKey>& keys, const PublicKey& server_key,
                              std::string_view host, std::uint16_t port);

// True when a revoking entry for `name` holds `key`, whatever spelling of
// its type the entry uses, or a certificate of it.
bool revoked_for(const std::vector<RecordedHostKey>& keys, const PublicKey& key, std::string_view name);

}  // namespace remote_backup
