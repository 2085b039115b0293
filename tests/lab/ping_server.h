#pragma once

#include <memory>
#include <string>
#include <vector>

#include "lab/child_process.h"
#include "lab/temporary_directory.h"

namespace lab {

// One request a ping server received.
struct PingRequest {
  std::string method;
  std::string path;
  std::string body;
};

// A healthchecks-style HTTP server on 127.0.0.1 (ping_server.py under
// python3), which records every request before it answers with `answer`
// ("200", "500", …), or "none": it never answers.
class PingServer {
 public:
  explicit PingServer(const std::string& answer = "200");
  ~PingServer();
  PingServer(const PingServer&) = delete;
  PingServer& operator=(const PingServer&) = delete;

  // The check's URL: the server's address and a path that stands for the
  // secret part of a real check's.
  std::string check_url() const;
  static constexpr const char* k_check_path = "/ping/5ec2e7-check";

  // The requests received so far, in their order.
  std::vector<PingRequest> requests() const;
  // Waits, thirty seconds at most, until `count` requests have come.
  std::vector<PingRequest> wait_for_requests(std::size_t count) const;

 private:
  TemporaryDirectory directory_;
  std::string records_ = directory_ / "requests";
  std::unique_ptr<ChildProcess> process_;
  int port_ = 0;
};

}  // namespace lab
