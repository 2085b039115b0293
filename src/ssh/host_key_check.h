#pragma once

#include <libssh/libssh.h>

#include <cstdint>
#include <string>

#include "known_hosts/known_hosts.h"

namespace remote_backup {

// Accepts the connected server only when the judgement trusts its key.
// The refusal names the host, the port, the file (and line) and the
// server key's SHA256 fingerprint, so the operator can check it and act.
void verify_host_key(ssh_session session, const std::string& host, std::uint16_t port, const KnownHosts& known_hosts);

}  // namespace remote_backup
