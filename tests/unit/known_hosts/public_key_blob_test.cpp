// Keys of known_hosts lines read as OpenSSH's ssh reads them: the type
// field's names and the blob checked whole against it.

#include "known_hosts/public_key_blob.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "lab/wire_format.h"

namespace remote_backup {
namespace {

// Unchanged fixture lines, each "type base64". The cases keep pointers to them, so they must
// outlive the parameters; as namespace constants they do.
const std::string k_ed25519_line = lab::key_line_of_fixture("host_ed25519.pub");
const std::string k_ecdsa_line = lab::key_line_of_fixture("host_ecdsa.pub");
const std::string k_rsa_line = lab::key_line_of_fixture("rsa_openssh.pub");
const std::string k_certificate_line = lab::key_line_of_fixture("host_ed25519-cert.pub");

using Fields = std::vector<std::string>;
using Change = std::function<void(Fields&)>;

// A key line's blob with its fields changed, in base64.
std::string changed(const std::string& line, const Change& change) {
  // Field 0 is the type name. After it an Ed25519 blob holds the key, an RSA blob the exponent and
  // then the modulus, and an ECDSA blob the curve name and then the point. The changes in the
  // table index fields by this layout.
  Fields fields = lab::wire_fields(lab::blob_of_key_line(line));
  change(fields);
  // Lengths are written anew from the changed fields, so a shortened field gives a consistent blob
  // with a wrong value, not a broken length.
  return lab::base64_encode(lab::wire_blob(fields));
}

// Adds the bytes behind the finished blob, outside any field. Going through the fields could not
// do this: a single NUL is too short to be a string with its length.
std::string appended(const std::string& line, const std::string& bytes) {
  return lab::base64_encode(lab::blob_of_key_line(line) + bytes);
}

// Returns all that follows the first space, so a comment on the line would end up in the base64.
std::string base64_of(const std::string& line) {
  return line.substr(line.find(' ') + 1);
}

// The reference key comes from the reader under test, given the fixture line as it is. A same_key
// case thus shows that the change made no difference to what is read.
std::optional<PublicKey> key_of(const std::string& line) {
  return read_known_hosts_key(line.substr(0, line.find(' ')), base64_of(line));
}

// certificate_of_it means that the result holds the original's public key but is not equal to it.
enum class Reading { refused, same_key, certificate_of_it };

struct KeyCase {
  const char* label;
  std::string type_field;
  std::string base64;
  // Null in the refused cases, which have nothing to compare with; the other two outcomes
  // dereference it, so they must set it.
  const std::string* original;  // the line the blob was made from
  Reading expected;
};

class KnownHostsKeyReading : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KnownHostsKeyReading, AsSshReadsIt) {
  const std::optional<PublicKey> key = read_known_hosts_key(GetParam().type_field, GetParam().base64);
  // Has to be an ASSERT: key-> below needs a value. For a refused case this is the whole check.
  ASSERT_EQ(key.has_value(), GetParam().expected != Reading::refused);
  if (GetParam().expected == Reading::same_key) {
    EXPECT_EQ(key, key_of(*GetParam().original));
  }
  if (GetParam().expected == Reading::certificate_of_it) {
    // The two comparisons must differ for a certificate: same_public_key looks through to the
    // certified key, while == keeps certificate and plain key apart. The judgement tests expect
    // the same split, where a revoked certificate revokes its key but a plain certificate line
    // does not trust it.
    EXPECT_TRUE(key->same_public_key(key_of(*GetParam().original).value()));
    EXPECT_NE(key, key_of(*GetParam().original));
  }
}

// Shows that taking a blob apart and joining it again changes nothing, so a refusal in another
// case comes from its change and not from the helper.
const Change k_none = [](Fields&) {};
// Captures a copy of the name, so the returned change does not depend on the caller's string.
Change name(const std::string& type_name) {
  return [=](Fields& fields) { fields[0] = type_name; };
}

// The field must match exactly, while the blob's own name may be "Ed25519" or end in one NUL: 12
// bytes are "ssh-ed25519" and its NUL. Erasing the modulus's leading zero byte leaves its top bit
// set, so it reads as negative. Cutting it to 128 bytes keeps that zero, which leaves 127 bytes or
// 1016 bits. Byte 40 of the 65-byte ECDSA point lies in Y, so flipping a bit there leaves the
// curve. The Ed25519 blob has 4 + 11 + 4 + 32 = 51 bytes; the first 40 hold only 21 of the key.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnownHostsKeyReading,
    ::testing::Values(
        // The type field: OpenSSH's exact names only.
        KeyCase{"ed25519", "ssh-ed25519", base64_of(k_ed25519_line), &k_ed25519_line, Reading::same_key},
        KeyCase{"short_name_in_field", "ed25519", base64_of(k_ed25519_line), nullptr, Reading::refused},
        KeyCase{"upper_case_field", "SSH-ED25519", base64_of(k_ed25519_line), nullptr, Reading::refused},
        KeyCase{"certificate_field_plain_blob", "ssh-ed25519-cert-v01@openssh.com", base64_of(k_ed25519_line), nullptr,
                Reading::refused},
        KeyCase{"rsa", "ssh-rsa", base64_of(k_rsa_line), &k_rsa_line, Reading::same_key},
        KeyCase{"rsa_sha2_256_field", "rsa-sha2-256", base64_of(k_rsa_line), &k_rsa_line, Reading::same_key},
        KeyCase{"rsa_sha2_512_field", "rsa-sha2-512", base64_of(k_rsa_line), &k_rsa_line, Reading::same_key},
        KeyCase{"rsa_field", "rsa", base64_of(k_rsa_line), nullptr, Reading::refused},
        KeyCase{"ecdsa", "ecdsa-sha2-nistp256", base64_of(k_ecdsa_line), &k_ecdsa_line, Reading::same_key},
        KeyCase{"ecdsa_field", "ecdsa", base64_of(k_ecdsa_line), nullptr, Reading::refused},
        KeyCase{"ssh_ecdsa_field", "ssh-ecdsa", base64_of(k_ecdsa_line), nullptr, Reading::refused},
        KeyCase{"ecdsa_other_curve_field", "ecdsa-sha2-nistp384", base64_of(k_ecdsa_line), nullptr, Reading::refused},
        KeyCase{"field_of_another_type", "ssh-rsa", base64_of(k_ed25519_line), nullptr, Reading::refused},
        // The blob: whole, its own type name consistent with the field.
        KeyCase{"byte_after_the_key", "ssh-ed25519", appended(k_ed25519_line, std::string(1, '\0')), nullptr,
                Reading::refused},
        KeyCase{"string_after_the_key", "ssh-rsa", appended(k_rsa_line, lab::wire_string("x")), nullptr,
                Reading::refused},
        KeyCase{"blob_names_dss", "ssh-ed25519", changed(k_ed25519_line, name("ssh-dss")), nullptr, Reading::refused},
        KeyCase{"blob_names_nothing", "ssh-ed25519", changed(k_ed25519_line, name("")), nullptr, Reading::refused},
        KeyCase{"blob_names_unknown", "ssh-ed25519", changed(k_ed25519_line, name("ssh-foo")), nullptr,
                Reading::refused},
        KeyCase{"blob_short_name_any_case", "ssh-ed25519", changed(k_ed25519_line, name("Ed25519")), &k_ed25519_line,
                Reading::same_key},
        KeyCase{"blob_name_ending_in_nul", "ssh-ed25519",
                changed(k_ed25519_line, name(std::string("ssh-ed25519\0", 12))), &k_ed25519_line, Reading::same_key},
        KeyCase{"blob_name_with_nul_inside", "ssh-ed25519",
                changed(k_ed25519_line, name(std::string("ssh\0ed25519", 11))), nullptr, Reading::refused},
        KeyCase{"blob_rsa_sha2_name", "ssh-rsa", changed(k_rsa_line, name("rsa-sha2-512")), &k_rsa_line,
                Reading::same_key},
        KeyCase{"blob_ecdsa_short_name", "ecdsa-sha2-nistp256", changed(k_ecdsa_line, name("ECDSA")), nullptr,
                Reading::refused},
        KeyCase{"ed25519_key_short", "ssh-ed25519", changed(k_ed25519_line, [](Fields& f) { f[1].pop_back(); }),
                nullptr, Reading::refused},
        KeyCase{"rsa_leading_zeros_same_key", "ssh-rsa",
                changed(k_rsa_line, [](Fields& f) { f[1].insert(0, 2, '\0'); }), &k_rsa_line, Reading::same_key},
        KeyCase{"rsa_negative_modulus", "ssh-rsa", changed(k_rsa_line, [](Fields& f) { f[2].erase(0, 1); }), nullptr,
                Reading::refused},
        KeyCase{"rsa_modulus_under_1024_bits", "ssh-rsa", changed(k_rsa_line, [](Fields& f) { f[2].resize(128); }),
                nullptr, Reading::refused},
        KeyCase{"ecdsa_curve_not_the_type", "ecdsa-sha2-nistp256",
                changed(k_ecdsa_line, [](Fields& f) { f[1] = "nistp384"; }), nullptr, Reading::refused},
        KeyCase{"ecdsa_point_compressed", "ecdsa-sha2-nistp256",
                changed(k_ecdsa_line, [](Fields& f) { f[2][0] = '\x02'; }), nullptr, Reading::refused},
        KeyCase{"ecdsa_point_off_the_curve", "ecdsa-sha2-nistp256",
                changed(k_ecdsa_line, [](Fields& f) { f[2][40] ^= 1; }), nullptr, Reading::refused},
        KeyCase{"field_missing", "ssh-rsa", changed(k_rsa_line, [](Fields& f) { f.pop_back(); }), nullptr,
                Reading::refused},
        KeyCase{"unchanged_fields", "ssh-rsa", changed(k_rsa_line, k_none), &k_rsa_line, Reading::same_key},
        KeyCase{"certificate", "ssh-ed25519-cert-v01@openssh.com", base64_of(k_certificate_line), &k_ed25519_line,
                Reading::certificate_of_it},
        KeyCase{"certificate_under_plain_type", "ssh-ed25519", base64_of(k_certificate_line), nullptr,
                Reading::refused},
        KeyCase{"certificate_signature_missing", "ssh-ed25519-cert-v01@openssh.com",
                changed(k_certificate_line, [](Fields& f) { f.pop_back(); }), nullptr, Reading::refused},
        KeyCase{"truncated", "ssh-ed25519", lab::base64_encode(lab::blob_of_key_line(k_ed25519_line).substr(0, 40)),
                nullptr, Reading::refused}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace remote_backup
