#pragma once

#include <libssh/libssh.h>

#include <optional>
#include <string>
#include <string_view>

namespace remote_backup {

// A public key read from its SSH wire form as OpenSSH reads it.
struct PublicKey {
  // RSA whatever its spelling ("ssh-rsa", "rsa-sha2-256", "rsa-sha2-512"),
  // ECDSA by curve, certificates apart.
  ssh_keytypes_e type = SSH_KEYTYPE_UNKNOWN;
  // The public key in one form per key: the plain type's canonical name,
  // numbers without superfluous leading zeros; for a certificate, the key
  // it certifies.
  std::string canonical_blob;

  // The same key of the same type: a certificate is never the plain key.
  bool operator==(const PublicKey&) const = default;
  // The same public key, certified or not: what a revocation compares.
  bool same_public_key(const PublicKey& other) const { return canonical_blob == other.canonical_blob; }
};

// The key a wire-form blob holds: its own type name known, each field
// whole and well formed for that type, nothing after the key; a
// certificate's fields are checked for their form only.
std::optional<PublicKey> read_public_key_blob(std::string_view blob);

// The key of a known_hosts line: its type field and base64 blob must
// agree, as for ssh; nothing when they do not or the blob is malformed.
std::optional<PublicKey> read_known_hosts_key(std::string_view type_field, std::string_view base64);

}  // namespace remote_backup
