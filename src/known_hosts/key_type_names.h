#pragma once

#include <libssh/libssh.h>

#include <optional>
#include <string_view>

namespace remote_backup {

// A certificate's type, rather than a plain key's.
bool is_certificate_type(ssh_keytypes_e type);

// The type of the key a certificate of `type` certifies; a plain type itself.
ssh_keytypes_e plain_type(ssh_keytypes_e type);

// The name a key of `type` is written under; empty for a type OpenSSH has no name for.
std::string_view canonical_type_name(ssh_keytypes_e type);

// The key type a known_hosts line names in its type field: only the exact
// names OpenSSH accepts there ("ssh-rsa", "rsa-sha2-512", "ecdsa-sha2-nistp256",
// ...; not "rsa", "ecdsa" or "ssh-ecdsa").
std::optional<ssh_keytypes_e> key_type_of_field(std::string_view name);

// The key type a blob names: besides the type field's names, the short
// names of plain types in any letter case.
std::optional<ssh_keytypes_e> key_type_of_blob_name(std::string_view name);

}  // namespace remote_backup
