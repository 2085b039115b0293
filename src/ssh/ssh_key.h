#pragma once

#include <libssh/libssh.h>

#include <memory>
#include <optional>
#include <string>

namespace remote_backup {

// Owns one libssh key.
class SshKey {
 public:
  explicit SshKey(ssh_key key) : key_(key, &ssh_key_free) {}
  ssh_key get() const { return key_.get(); }

 private:
  std::unique_ptr<ssh_key_struct, decltype(&ssh_key_free)> key_;
};

// Loads an RSA private key without passphrase, in any format ssh-keygen
// writes. Never asks for a passphrase: a protected key is an error, like a
// missing or unreadable file, a file that holds no key, or a key of another type.
SshKey load_rsa_private_key(const std::string& path);

// Loads a private key of any type for the default-key mode; nothing when the
// file cannot be used without asking for a passphrase or is no key at all.
std::optional<SshKey> load_private_key_if_usable(const std::string& path);

}  // namespace remote_backup
