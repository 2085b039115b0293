#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "known_hosts/known_hosts.h"

namespace remote_backup {

// The host-key algorithms to offer the server, best first: those whose key
// type `known_hosts` records for this host lead, in the default order, so a
// server with several host keys presents one that can be checked. A type
// whose first recorded key is revoked does not lead, as with ssh.
std::string preferred_host_key_algorithms(const KnownHosts& known_hosts, std::string_view host, std::uint16_t port);

}  // namespace remote_backup
