#pragma once

#include <sys/types.h>

#include <string>

#include "lab/temporary_directory.h"

namespace lab {

// A throwaway Dropbear server (the SSH server of routers and NAS boxes) on
// 127.0.0.1 on a free port with its own host key. Accounts log in with
// their passwords.
class TestDropbearServer {
 public:
  TestDropbearServer();
  ~TestDropbearServer();
  TestDropbearServer(const TestDropbearServer&) = delete;
  TestDropbearServer& operator=(const TestDropbearServer&) = delete;

  int port() const { return port_; }
  const std::string& host_public_key() const { return host_public_key_; }

 private:
  TemporaryDirectory directory_;
  std::string host_public_key_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace lab
