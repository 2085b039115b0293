#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "lab/temporary_directory.h"

namespace lab {

struct SshServerOptions {
  // Only keyboard-interactive through PAM for passwords, as many distributions ship.
  bool keyboard_interactive_only = false;
  // More sshd_config lines; a Match block must come last.
  std::string extra_config;
  // RSA and ECDSA host keys besides the ed25519 one.
  bool several_host_keys = false;
  // Listens on ::1 as well as 127.0.0.1.
  bool ipv6_loopback = false;
  // A CA private key that signs the ed25519 host key into a host
  // certificate for 127.0.0.1 and ::1, which the server then presents.
  std::string host_certificate_authority;
};

// A throwaway OpenSSH server on 127.0.0.1 on a free port, with the lab's
// host key and its own authorized keys, stopped with its owner.
class TestSshServer {
 public:
  explicit TestSshServer(SshServerOptions options = {});
  ~TestSshServer();
  TestSshServer(const TestSshServer&) = delete;
  TestSshServer& operator=(const TestSshServer&) = delete;

  int port() const { return port_; }
  std::string port_text() const { return std::to_string(port_); }

  std::string host_public_key() const { return host_public_key_; }
  // The host key of `type` ("ssh-rsa", "ecdsa-sha2-nistp256", "ssh-ed25519").
  std::string host_public_key(const std::string& type) const;

  // Lets `public_key_line` (an authorized_keys line) log in.
  void authorize(const std::string& public_key_line) const;

  // Lets `public_key_line` log in, but every command it starts runs the
  // shell script `script` instead, with the command asked for in
  // $SSH_ORIGINAL_COMMAND: a server that replies as the test wants. sshd
  // reads the script at each command, so rewriting the returned file
  // changes the replies without a new server.
  std::string authorize_with_forced_command(const std::string& public_key_line, const std::string& script) const;

 private:
  bool start(const SshServerOptions& options);

  TemporaryDirectory directory_;
  std::string host_public_key_;
  std::vector<std::string> host_key_files_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// A local TCP port nobody listens on at this moment.
int free_port();

// True once something on 127.0.0.1:`port` speaks SSH.
bool answers_ssh(int port);

}  // namespace lab
