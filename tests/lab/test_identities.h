#pragma once

#include <string>

#include "lab/temporary_directory.h"

namespace lab {

// Client keys made once per test program with ssh-keygen, in each format it writes.
struct TestKeys {
  std::string rsa_openssh;  // BEGIN OPENSSH PRIVATE KEY
  std::string rsa_pem;      // BEGIN RSA PRIVATE KEY
  std::string rsa_pkcs8;    // BEGIN PRIVATE KEY
  std::string ed25519;
  std::string rsa_with_passphrase;      // OpenSSH format: libssh decrypts it itself
  std::string rsa_pem_with_passphrase;  // PEM: decrypted through OpenSSL, which would prompt
  std::string rsa_not_authorized;

  static const TestKeys& get();
};

std::string public_key_of(const std::string& private_key_path);

// An account on this machine with a known password, for the password modes.
// Made (or its password reset) when first asked for; needs root.
struct TestAccount {
  std::string name;
  std::string password;

  static const TestAccount& get();
};

bool running_as_root();

}  // namespace lab
