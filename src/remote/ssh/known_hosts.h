#pragma once

#include <libssh/libssh.h>

#include <cstdint>
#include <string>

namespace remote_backup {

// Accepts the connected server only when `known_hosts_file` records its key
// for this host and port and the key matches. Never writes that file. The
// refusal names the host, the port, the file and the server key's SHA256
// fingerprint, so the operator can check it and record it.
void verify_host_key(ssh_session session, const std::string& host, std::uint16_t port,
                     const std::string& known_hosts_file);

}  // namespace remote_backup
