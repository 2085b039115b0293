// Key type names as OpenSSH reads them: the exact names of a known_hosts
// type field, the short names a blob may also give, and the name a key is
// written under.

#include "known_hosts/key_type_names.h"

#include <gtest/gtest.h>

#include <optional>

namespace remote_backup {
namespace {

// Checks the mapping between key type names and libssh key types in both directions. Reading is
// tested twice per name, since a type field takes exact names while the name inside a key blob may
// also be a short one. Writing goes from a type to its single canonical name, and the same rows
// tie a certificate type to the plain type it certifies.
struct TypeNameCase {
  const char* name;
  std::optional<ssh_keytypes_e> in_field;
  std::optional<ssh_keytypes_e> in_blob;
};

class KeyTypeNamed : public ::testing::TestWithParam<TypeNameCase> {};

// One name is put to both readers, so a row shows at once where they agree and where the blob
// reader accepts more.
TEST_P(KeyTypeNamed, InATypeFieldAndInABlob) {
  EXPECT_EQ(key_type_of_field(GetParam().name), GetParam().in_field) << GetParam().name;
  EXPECT_EQ(key_type_of_blob_name(GetParam().name), GetParam().in_blob) << GetParam().name;
}

// Converts to an empty optional in either column, so a refused name reads as such in the table.
constexpr std::nullopt_t k_not_a_type = std::nullopt;

// Short names ignore case, as "Ed25519" and "RSA" show, but full names do not, so "SSH-RSA" is
// refused in both places. "ECDSA" is refused too: the ECDSA types differ by curve, and the short
// name gives none. The rsa-sha2 names differ from ssh-rsa in the signature hash, not the key, so
// they map to the same RSA type.
INSTANTIATE_TEST_SUITE_P(Cases, KeyTypeNamed,
                         ::testing::Values(TypeNameCase{"ssh-ed25519", SSH_KEYTYPE_ED25519, SSH_KEYTYPE_ED25519},
                                           TypeNameCase{"rsa-sha2-512", SSH_KEYTYPE_RSA, SSH_KEYTYPE_RSA},
                                           TypeNameCase{"rsa-sha2-256-cert-v01@openssh.com", SSH_KEYTYPE_RSA_CERT01,
                                                        SSH_KEYTYPE_RSA_CERT01},
                                           TypeNameCase{"webauthn-sk-ecdsa-sha2-nistp256@openssh.com",
                                                        SSH_KEYTYPE_SK_ECDSA, SSH_KEYTYPE_SK_ECDSA},
                                           TypeNameCase{"Ed25519", k_not_a_type, SSH_KEYTYPE_ED25519},
                                           TypeNameCase{"ed25519-SK", k_not_a_type, SSH_KEYTYPE_SK_ED25519},
                                           TypeNameCase{"dsa", k_not_a_type, SSH_KEYTYPE_DSS},
                                           TypeNameCase{"RSA", k_not_a_type, SSH_KEYTYPE_RSA},
                                           TypeNameCase{"ECDSA", k_not_a_type, k_not_a_type},
                                           TypeNameCase{"SSH-RSA", k_not_a_type, k_not_a_type},
                                           TypeNameCase{"ssh-xmss@openssh.com", k_not_a_type, k_not_a_type},
                                           TypeNameCase{"", k_not_a_type, k_not_a_type}));

struct WrittenTypeCase {
  ssh_keytypes_e type;
  const char* canonical_name;
  // The type itself when it is not a certificate. The test relies on this to tell the two kinds
  // apart.
  ssh_keytypes_e plain;
};

class KeyTypeWritten : public ::testing::TestWithParam<WrittenTypeCase> {};

// Whether a type is a certificate has no column of its own: it is expected exactly when the plain
// type differs. RSA_CERT01 with plain type RSA must be one, RSA with itself must not. A wrong
// plain type in a new row would therefore upset two checks.
TEST_P(KeyTypeWritten, UnderItsFirstNameAndCertifyingItsPlainType) {
  EXPECT_EQ(canonical_type_name(GetParam().type), GetParam().canonical_name);
  EXPECT_EQ(plain_type(GetParam().type), GetParam().plain);
  EXPECT_EQ(is_certificate_type(GetParam().type), GetParam().plain != GetParam().type);
}

// Reading and writing are not exact inverses: "rsa-sha2-512" is read as RSA, and RSA is written as
// "ssh-rsa". The unknown type is its own plain type, so it does not count as a certificate.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyTypeWritten,
    ::testing::Values(WrittenTypeCase{SSH_KEYTYPE_RSA, "ssh-rsa", SSH_KEYTYPE_RSA},
                      WrittenTypeCase{SSH_KEYTYPE_SK_ECDSA, "sk-ecdsa-sha2-nistp256@openssh.com", SSH_KEYTYPE_SK_ECDSA},
                      WrittenTypeCase{SSH_KEYTYPE_RSA_CERT01, "ssh-rsa-cert-v01@openssh.com", SSH_KEYTYPE_RSA},
                      WrittenTypeCase{SSH_KEYTYPE_ECDSA_P521_CERT01, "ecdsa-sha2-nistp521-cert-v01@openssh.com",
                                      SSH_KEYTYPE_ECDSA_P521},
                      WrittenTypeCase{SSH_KEYTYPE_SK_ED25519_CERT01, "sk-ssh-ed25519-cert-v01@openssh.com",
                                      SSH_KEYTYPE_SK_ED25519},
                      WrittenTypeCase{SSH_KEYTYPE_UNKNOWN, "", SSH_KEYTYPE_UNKNOWN}));

}  // namespace
}  // namespace remote_backup
