#include "known_hosts/host_key_algorithms.h"

#include <algorithm>
#include <array>

#include "known_hosts/host_pattern.h"

namespace remote_backup {
namespace {

struct HostKeyAlgorithm {
  const char* name;
  ssh_keytypes_e key_type;
};

// OpenSSH's order for plain host keys, limited to the algorithms libssh
// enables by default (no certificates: libssh cannot receive a host
// certificate; no SHA-1 "ssh-rsa").
constexpr std::array<HostKeyAlgorithm, 8> k_default_algorithms{{
    {"ssh-ed25519", SSH_KEYTYPE_ED25519},
    {"ecdsa-sha2-nistp256", SSH_KEYTYPE_ECDSA_P256},
    {"ecdsa-sha2-nistp384", SSH_KEYTYPE_ECDSA_P384},
    {"ecdsa-sha2-nistp521", SSH_KEYTYPE_ECDSA_P521},
    {"sk-ssh-ed25519@openssh.com", SSH_KEYTYPE_SK_ED25519},
    {"sk-ecdsa-sha2-nistp256@openssh.com", SSH_KEYTYPE_SK_ECDSA},
    {"rsa-sha2-512", SSH_KEYTYPE_RSA},
    {"rsa-sha2-256", SSH_KEYTYPE_RSA},
}};

void append(std::string& list, const char* name) {
  if (!list.empty()) list += ',';
  list += name;
}

}  // namespace

std::string preferred_host_key_algorithms(const KnownHosts& known_hosts, std::string_view host, std::uint16_t port) {
  const std::string name = host_lookup_name(host, port);
  // As for ssh: the first key of the type recorded for the host counts,
  // unless an entry for the host revokes it.
  const auto recorded = [&](ssh_keytypes_e type) {
    const auto& keys = known_hosts.keys;
    const auto first = std::find_if(keys.begin(), keys.end(), [&](const RecordedHostKey& entry) {
      return entry.marker == HostKeyMarker::none && entry.key.type == type && host_field_names(entry.hosts, name);
    });
    return first != keys.end() && !revoked_for(keys, first->key, name);
  };
  std::string first, last;
  // When the best algorithm's key is recorded, the default order stands.
  const bool best_recorded = recorded(k_default_algorithms.front().key_type);
  for (const auto& algorithm : k_default_algorithms)
    append(best_recorded || recorded(algorithm.key_type) ? first : last, algorithm.name);
  if (!last.empty()) append(first, last.c_str());
  return first;
}

}  // namespace remote_backup
