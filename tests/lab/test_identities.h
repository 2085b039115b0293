#pragma once

#include <string>

#include "lab/temporary_directory.h"

namespace lab {

// Client keys in each format ssh-keygen writes: the checked-in test-only
// keys (lab/keys), copied with mode 0600 once per test program.
struct TestKeys {
  std::string rsa_openssh;  // BEGIN OPENSSH PRIVATE KEY
  std::string rsa_pem;      // BEGIN RSA PRIVATE KEY
  std::string rsa_pkcs8;    // BEGIN PRIVATE KEY
  std::string ed25519;
  std::string ecdsa;
  std::string rsa_with_passphrase;      // OpenSSH format: libssh decrypts it itself
  std::string rsa_pem_with_passphrase;  // PEM: decrypted through OpenSSL, which would prompt
  std::string rsa_not_authorized;

  static const TestKeys& get();
};

// The checked-in test-only key file `name` (see lab/keys/README.md); its
// mode is whatever the checkout gave it, so copy it before use.
std::string test_key_fixture(const std::string& name);

std::string public_key_of(const std::string& private_key_path);

// An account on this machine with a known password, for the password modes.
// Made (or its password reset) when first asked for; needs root.
struct TestAccount {
  std::string name;
  std::string password;

  static const TestAccount& get();

  // An account whose shell, tar and rm are BusyBox's, as on small servers.
  // Its PATH must be set by the server (see k_busybox_tools). Logs in by key.
  static const TestAccount& busybox();

  // An account "rb-TAG" whose login shell is `shell` (a path), with get()'s
  // password, for the login-shell tests: one per case, so that cases
  // running at once never see each other's processes. Made once per machine.
  static TestAccount with_login_shell(const std::string& shell, const std::string& tag);
};

// Where the BusyBox account's tools are: sh, tar, gzip, rm, ls, ln, mktemp, df, awk and more as BusyBox applets,
// and OpenSSH's scp, which BusyBox does not have.
inline constexpr const char* k_busybox_tools = "/usr/local/lib/remote-backup-test/busybox-bin";

bool running_as_root();

}  // namespace lab
