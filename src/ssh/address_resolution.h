#pragma once

#include <netdb.h>

#include <cstdint>
#include <memory>
#include <string>

namespace remote_backup {

using AddressList = std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)>;

// The addresses `host` resolves to for a TCP connection on `port`.
// getaddrinfo cannot be interrupted (a DNS server that does not answer
// holds it for its retries, many seconds), so it runs on a thread of its
// own while this one waits for its answer or for an interruption; an
// interruption throws at once and leaves the thread to finish alone.
AddressList resolve_tcp_address(const std::string& host, std::uint16_t port);

}  // namespace remote_backup
