#pragma once

#include <libssh/libssh.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "tcp_connection.h"

namespace remote_backup {

// Owns one libssh session and the TCP connection under it.
class SshSession {
 public:
  SshSession();
  ~SshSession();
  SshSession(const SshSession&) = delete;
  SshSession& operator=(const SshSession&) = delete;

  // Connects to `host` on `port` and accepts the server only if its host key
  // is recorded in the user's known-hosts file and matches. The user's
  // ssh_config files play no part: they could turn the check off or send the
  // connection elsewhere.
  void connect(const std::string& host, std::int64_t port, const std::string& user);

  // Ends the connection and with it every channel opened on it. Safe to call twice.
  void close();

  ssh_session get() const { return session_.get(); }

  // Throws the error libssh recorded on this session, after `context`.
  [[noreturn]] void fail(std::string_view context) const;

 private:
  void set_option(ssh_options_e option, const void* value, std::string_view name);

  Socket socket_;  // outlives the session that uses it
  std::unique_ptr<ssh_session_struct, decltype(&ssh_free)> session_;
  bool connected_ = false;
};

}  // namespace remote_backup
