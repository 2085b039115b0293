// The host-key judgement and the host-key algorithms offered, over
// known_hosts texts and fixed keys; no server.

#include "known_hosts/known_hosts.h"

#include <gtest/gtest.h>

#include <string>

#include "known_hosts/host_key_algorithms.h"
#include "lab/wire_format.h"

namespace remote_backup {
namespace {

const std::string k_server = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAINMKIX02paR0tm5HT3n9u1sPZ/Uf/qmHpHGAG3UeOvi2";
// Same type as k_server but another key, so a mismatch comes from the key alone.
const std::string k_other = "ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAILH6Ry5YMqmQS1mkKCH2P3OilOJIdfJjJ1pPQPCXIGwr";
// Another type altogether: a host recorded with only this key counts as changed when it offers
// k_server.
const std::string k_ecdsa =
    "ecdsa-sha2-nistp256 "
    "AAAAE2VjZHNhLXNoYTItbmlzdHAyNTYAAAAIbmlzdHAyNTYAAABBBMUkK4ot776bQw8Z6XO+kVjUcNVZJkEj2SN+wS41yj9nenpgV9c/"
    "35hJ3K2pQZWNFVnKC9rvoQ8Pw8XHQ7Ypy1Y=";

// These constants are filled in order before main, and k_rsa_base64 is cut from k_rsa, so it has
// to stay below it.
const std::string k_rsa = lab::key_line_of_fixture("rsa_openssh.pub");
// The key without its type field, so that cases can put the same RSA blob under "ssh-rsa",
// "rsa-sha2-512" or a name that is refused.
const std::string k_rsa_base64 = k_rsa.substr(k_rsa.find(' ') + 1);
const std::string k_host_ed25519 = lab::key_line_of_fixture("host_ed25519.pub");
// A certificate for the key in k_host_ed25519. The cases rely on that pairing: revoking the
// certificate must revoke the plain key too.
const std::string k_host_certificate = lab::key_line_of_fixture("host_ed25519-cert.pub");

// Takes exactly "type base64": whatever follows the first space goes to the reader as base64, so
// the line may not carry a comment. A key that is refused makes value() throw, which fails the
// test instead of judging an empty key.
PublicKey key_of_line(const std::string& line) {
  const std::size_t space = line.find(' ');
  return read_known_hosts_key(line.substr(0, space), line.substr(space + 1)).value();
}

// `key_line` with its blob changed to `blob`.
std::string with_blob(const std::string& key_line, const std::string& blob) {
  // Keeps the type field and its space, so the field in front can disagree with the name inside
  // the blob.
  return key_line.substr(0, key_line.find(' ') + 1) + lab::base64_encode(blob);
}

// Takes the blob apart, replaces its first field, the type name, and writes all fields again with
// fresh lengths. A name of another length therefore still gives a well-formed blob, and only the
// name can be the reason for a refusal.
std::string with_blob_type_name(const std::string& key_line, const std::string& name) {
  std::vector<std::string> fields = lab::wire_fields(lab::blob_of_key_line(key_line));
  fields[0] = name;
  return with_blob(key_line, lab::wire_blob(fields));
}

// The defaults at the end let most cases stop after the line number. A case with another server
// key must write out certificate_authority_named as well, to reach the last member.
struct JudgementCase {
  const char* label;
  std::string known_hosts;
  std::uint16_t port;
  HostKeyStatus status;
  // Counted from 1, with comments and skipped lines included; 0 when no line decided, as in each
  // unknown case.
  std::size_t line;
  // Set when a @cert-authority line matches the host. Such a line neither trusts nor contradicts
  // the offered key, so the status stays unknown.
  bool certificate_authority_named = false;
  std::string server = k_server;  // the key the server offers
};

class HostKeyJudgement : public ::testing::TestWithParam<JudgementCase> {};

// The host is asked for as "Server.example" while the texts say "server.example", so every case
// that matches also depends on letter case being ignored.
TEST_P(HostKeyJudgement, DecidesAsSshAndNamesTheLine) {
  const auto keys = import_host_keys(GetParam().known_hosts);
  // The offered key goes through the same reader as the recorded ones, so both sides are compared
  // in the same form.
  const HostKeyVerdict verdict =
      judge_host_key(keys, key_of_line(GetParam().server), "Server.example", GetParam().port);
  EXPECT_EQ(verdict.status, GetParam().status);
  EXPECT_EQ(verdict.line, GetParam().line);
  EXPECT_EQ(verdict.certificate_authority_named, GetParam().certificate_authority_named);
}

using S = HostKeyStatus;

INSTANTIATE_TEST_SUITE_P(
    Cases, HostKeyJudgement,
    ::testing::Values(
        JudgementCase{"plain_port_22", "server.example " + k_server + "\n", 22, S::trusted, 1},
        JudgementCase{"bracketed_port", "# c\n[server.example]:2222 " + k_server + "\n", 2222, S::trusted, 2},
        JudgementCase{"empty", "", 2222, S::unknown, 0},
        JudgementCase{"other_host", "other " + k_server + "\n", 22, S::unknown, 0},
        JudgementCase{"other_port", "[server.example]:2223 " + k_server + "\n", 2222, S::unknown, 0},
        JudgementCase{"without_port_trusts_same_key", "server.example " + k_server + "\n", 2222, S::trusted, 1},
        JudgementCase{"without_port_other_key_stays_unknown", "server.example " + k_other + "\n", 2222, S::unknown, 0},
        JudgementCase{"changed", "server.example " + k_other + "\n", 22, S::changed, 1},
        JudgementCase{"other_type_only_is_changed", "server.example " + k_ecdsa + "\n", 22, S::changed, 1},
        JudgementCase{"wrong_then_right", "server.example " + k_other + "\nserver.example " + k_server + "\n", 22,
                      S::trusted, 2},
        JudgementCase{"revoked_beats_trust", "server.example " + k_server + "\n@revoked * " + k_server + "\n", 22,
                      S::revoked, 2},
        JudgementCase{"revoked_first", "@revoked server.example " + k_server + "\nserver.example " + k_server + "\n",
                      22, S::revoked, 1},
        JudgementCase{"revoked_for_another_host_only", "@revoked other " + k_server + "\nserver.example " + k_server,
                      22, S::trusted, 2},
        JudgementCase{"revoked_other_key", "@revoked * " + k_other + "\nserver.example " + k_server, 22, S::trusted, 2},
        JudgementCase{"revoked_without_port", "@revoked server.example " + k_server, 2222, S::revoked, 1},
        JudgementCase{"negated_excludes", "!server.example,*.example " + k_server + "\n", 22, S::unknown, 0},
        JudgementCase{"negated_other", "!other.example,*.example " + k_server + "\n", 22, S::trusted, 1},
        JudgementCase{"bad_base64_skipped", "server.example ssh-ed25519 AAAA!!!!\nserver.example " + k_server, 22,
                      S::trusted, 2},
        JudgementCase{"unknown_type_skipped", "* ssh-foo " + k_server.substr(12) + "\nserver.example " + k_server, 22,
                      S::trusted, 2},
        JudgementCase{"type_not_the_key_skipped", "server.example ssh-rsa " + k_server.substr(12), 22, S::unknown, 0},
        JudgementCase{"bytes_after_the_key_skipped",
                      "server.example " + with_blob(k_server, lab::blob_of_key_line(k_server) + '\0'), 22, S::unknown,
                      0},
        JudgementCase{"blob_naming_dss_skipped", "server.example " + with_blob_type_name(k_server, "ssh-dss"), 22,
                      S::unknown, 0},
        JudgementCase{"blob_naming_nothing_skipped", "server.example " + with_blob_type_name(k_server, ""), 22,
                      S::unknown, 0},
        JudgementCase{"blob_short_type_name_read", "server.example " + with_blob_type_name(k_server, "ED25519"), 22,
                      S::trusted, 1},
        JudgementCase{"ecdsa_field_skipped", "server.example ecdsa " + k_ecdsa.substr(20), 22, S::unknown, 0},
        JudgementCase{"rsa_sha2_512_field", "server.example rsa-sha2-512 " + k_rsa_base64, 22, S::trusted, 1, false,
                      k_rsa},
        JudgementCase{"rsa_field_skipped", "server.example rsa " + k_rsa_base64, 22, S::unknown, 0, false, k_rsa},
        JudgementCase{"revoked_under_another_type_name",
                      "@revoked [server.example]:2222 rsa-sha2-512 " + k_rsa_base64 +
                          "\n[server.example]:2222 ssh-rsa " + k_rsa_base64,
                      2222, S::revoked, 1, false, k_rsa},
        // ssh ends a marker at the line's first space, so skips this line:
        // honouring it is the stricter reading, kept on purpose.
        JudgementCase{"revoked_marker_ending_at_a_tab",
                      "@revoked\tserver.example " + k_server + "\nserver.example " + k_server, 22, S::revoked, 1},
        JudgementCase{"revoked_certificate_revokes_its_key",
                      "@revoked * " + k_host_certificate + "\nserver.example " + k_host_ed25519, 22, S::revoked, 1,
                      false, k_host_ed25519},
        JudgementCase{"certificate_line_is_another_key", "server.example " + k_host_certificate, 22, S::changed, 1,
                      false, k_host_ed25519},
        JudgementCase{"cert_authority_only", "@cert-authority *.example " + k_other + "\n", 22, S::unknown, 0, true},
        JudgementCase{"cert_authority_key_is_no_host_key", "@cert-authority * " + k_server + "\n", 2222, S::unknown, 0,
                      true}),
    [](const auto& instance) { return std::string(instance.param.label); });

struct AlgorithmCase {
  const char* label;
  std::string known_hosts;
  const char* expected;
};

class HostKeyAlgorithms : public ::testing::TestWithParam<AlgorithmCase> {};

// Host and port are the same for each case, so the result depends on the known_hosts text alone.
TEST_P(HostKeyAlgorithms, RecordedTypesComeFirst) {
  KnownHosts known_hosts;
  known_hosts.keys = import_host_keys(GetParam().known_hosts);
  EXPECT_EQ(preferred_host_key_algorithms(known_hosts, "server.example", 22), GetParam().expected);
}

// The order when no usable key is recorded. RSA is offered by its two SHA-2 signature names;
// "ssh-rsa" is not among the eight.
constexpr const char* k_default_order =
    "ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,sk-ssh-ed25519@openssh.com,"
    "sk-ecdsa-sha2-nistp256@openssh.com,rsa-sha2-512,rsa-sha2-256";

// The recorded type moves to the front and the others keep their order: with an ECDSA key,
// ecdsa-sha2-nistp256 goes from second place to first and ssh-ed25519 follows it. An RSA key moves
// both rsa-sha2 names together, whichever name its line used. A revoked key does not count, even
// when it was revoked under another RSA name. Only the first key of a type is looked at: in
// first_key_of_the_type_decides k_server is revoked, so ssh-ed25519 is not preferred although
// k_other, a good key of that type, comes later.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostKeyAlgorithms,
    ::testing::Values(
        AlgorithmCase{"nothing_recorded", "", k_default_order},
        AlgorithmCase{"best_recorded", "server.example " + k_server + "\nserver.example " + k_ecdsa, k_default_order},
        AlgorithmCase{"ecdsa_first", "server.example " + k_ecdsa,
                      "ecdsa-sha2-nistp256,ssh-ed25519,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,"
                      "sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com,rsa-sha2-512,rsa-sha2-256"},
        AlgorithmCase{"other_host_ignored", "other " + k_ecdsa, k_default_order},
        AlgorithmCase{"rsa_sha2_field_counts", "server.example rsa-sha2-512 " + k_rsa_base64,
                      "rsa-sha2-512,rsa-sha2-256,ssh-ed25519,ecdsa-sha2-nistp256,ecdsa-sha2-nistp384,"
                      "ecdsa-sha2-nistp521,sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com"},
        AlgorithmCase{
            "revoked_best_key_not_first",
            "@revoked server.example " + k_server + "\nserver.example " + k_server + "\nserver.example " + k_ecdsa,
            "ecdsa-sha2-nistp256,ssh-ed25519,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,"
            "sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com,rsa-sha2-512,rsa-sha2-256"},
        AlgorithmCase{
            "revoked_under_another_type_name",
            "@revoked server.example rsa-sha2-256 " + k_rsa_base64 + "\nserver.example ssh-rsa " + k_rsa_base64,
            k_default_order},
        AlgorithmCase{"first_key_of_the_type_decides",
                      "server.example " + k_server + "\n@revoked * " + k_server + "\nserver.example " + k_other +
                          "\nserver.example " + k_ecdsa,
                      "ecdsa-sha2-nistp256,ssh-ed25519,ecdsa-sha2-nistp384,ecdsa-sha2-nistp521,"
                      "sk-ssh-ed25519@openssh.com,sk-ecdsa-sha2-nistp256@openssh.com,rsa-sha2-512,rsa-sha2-256"},
        AlgorithmCase{"markers_ignored", "@revoked server.example " + k_ecdsa + "\n@cert-authority * " + k_ecdsa,
                      k_default_order}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace remote_backup
