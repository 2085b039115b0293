#include "known_hosts/key_type_names.h"

#include <strings.h>

#include <array>

namespace remote_backup {
namespace {

struct KeyTypeName {
  std::string_view name;
  ssh_keytypes_e type;
};

// Every name OpenSSH 9 gives a key type; the first of each type is the one
// a key is written under. XMSS is left out, as Debian's OpenSSH builds it.
constexpr std::array<KeyTypeName, 21> k_type_names{{
    {"ssh-ed25519", SSH_KEYTYPE_ED25519},
    {"ssh-ed25519-cert-v01@openssh.com", SSH_KEYTYPE_ED25519_CERT01},
    {"sk-ssh-ed25519@openssh.com", SSH_KEYTYPE_SK_ED25519},
    {"sk-ssh-ed25519-cert-v01@openssh.com", SSH_KEYTYPE_SK_ED25519_CERT01},
    {"ecdsa-sha2-nistp256", SSH_KEYTYPE_ECDSA_P256},
    {"ecdsa-sha2-nistp256-cert-v01@openssh.com", SSH_KEYTYPE_ECDSA_P256_CERT01},
    {"ecdsa-sha2-nistp384", SSH_KEYTYPE_ECDSA_P384},
    {"ecdsa-sha2-nistp384-cert-v01@openssh.com", SSH_KEYTYPE_ECDSA_P384_CERT01},
    {"ecdsa-sha2-nistp521", SSH_KEYTYPE_ECDSA_P521},
    {"ecdsa-sha2-nistp521-cert-v01@openssh.com", SSH_KEYTYPE_ECDSA_P521_CERT01},
    {"sk-ecdsa-sha2-nistp256@openssh.com", SSH_KEYTYPE_SK_ECDSA},
    {"sk-ecdsa-sha2-nistp256-cert-v01@openssh.com", SSH_KEYTYPE_SK_ECDSA_CERT01},
    {"webauthn-sk-ecdsa-sha2-nistp256@openssh.com", SSH_KEYTYPE_SK_ECDSA},
    {"ssh-dss", SSH_KEYTYPE_DSS},
    {"ssh-dss-cert-v01@openssh.com", SSH_KEYTYPE_DSS_CERT01},
    {"ssh-rsa", SSH_KEYTYPE_RSA},
    {"ssh-rsa-cert-v01@openssh.com", SSH_KEYTYPE_RSA_CERT01},
    {"rsa-sha2-256", SSH_KEYTYPE_RSA},
    {"rsa-sha2-256-cert-v01@openssh.com", SSH_KEYTYPE_RSA_CERT01},
    {"rsa-sha2-512", SSH_KEYTYPE_RSA},
    {"rsa-sha2-512-cert-v01@openssh.com", SSH_KEYTYPE_RSA_CERT01},
}};

// Inside a blob OpenSSH also takes the short names of plain types, in any
// letter case. "ECDSA" and "ECDSA-SK" are among them but name no curve, so
// no ECDSA key is ever read under them.
constexpr std::array<KeyTypeName, 4> k_short_names{{
    {"ED25519", SSH_KEYTYPE_ED25519},
    {"ED25519-SK", SSH_KEYTYPE_SK_ED25519},
    {"DSA", SSH_KEYTYPE_DSS},
    {"RSA", SSH_KEYTYPE_RSA},
}};

struct CertificateType {
  ssh_keytypes_e certificate;
  ssh_keytypes_e plain;
};

constexpr std::array<CertificateType, 8> k_certificate_types{{
    {SSH_KEYTYPE_DSS_CERT01, SSH_KEYTYPE_DSS},
    {SSH_KEYTYPE_RSA_CERT01, SSH_KEYTYPE_RSA},
    {SSH_KEYTYPE_ECDSA_P256_CERT01, SSH_KEYTYPE_ECDSA_P256},
    {SSH_KEYTYPE_ECDSA_P384_CERT01, SSH_KEYTYPE_ECDSA_P384},
    {SSH_KEYTYPE_ECDSA_P521_CERT01, SSH_KEYTYPE_ECDSA_P521},
    {SSH_KEYTYPE_ED25519_CERT01, SSH_KEYTYPE_ED25519},
    {SSH_KEYTYPE_SK_ECDSA_CERT01, SSH_KEYTYPE_SK_ECDSA},
    {SSH_KEYTYPE_SK_ED25519_CERT01, SSH_KEYTYPE_SK_ED25519},
}};

}  // namespace

std::string_view canonical_type_name(ssh_keytypes_e type) {
  for (const auto& entry : k_type_names)
    if (entry.type == type) return entry.name;
  return {};
}

std::optional<ssh_keytypes_e> key_type_of_blob_name(std::string_view name) {
  if (auto type = key_type_of_field(name)) return type;
  for (const auto& entry : k_short_names)
    if (name.size() == entry.name.size() && ::strncasecmp(name.data(), entry.name.data(), name.size()) == 0)
      return entry.type;
  return std::nullopt;
}

ssh_keytypes_e plain_type(ssh_keytypes_e type) {
  for (const auto& entry : k_certificate_types)
    if (entry.certificate == type) return entry.plain;
  return type;
}

bool is_certificate_type(ssh_keytypes_e type) {
  return plain_type(type) != type;
}

std::optional<ssh_keytypes_e> key_type_of_field(std::string_view name) {
  for (const auto& entry : k_type_names)
    if (entry.name == name) return entry.type;
  return std::nullopt;
}

}  // namespace remote_backup
