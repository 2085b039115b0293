#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace remote_backup {

// How a ping is sent: each request within `request_limit`, up to `tries`.
struct PingPolicy {
  std::chrono::milliseconds request_limit{10'000};
  int tries = 3;
  std::chrono::milliseconds pause_between_tries{1'000};
};

// Sends one ping in this process (libcurl): a GET of `url`, or a POST of
// `body` when there is one. Returns nothing when the server took it (a
// 2xx answer), else why the last try failed, in words that never hold the
// URL: it is a secret (a check's address lets anyone report for it).
std::optional<std::string> send_ping(const std::string& url, const std::optional<std::string>& body,
                                     const PingPolicy& policy);

// libcurl's process-wide set-up, once before any ping.
void prepare_pings();

}  // namespace remote_backup
