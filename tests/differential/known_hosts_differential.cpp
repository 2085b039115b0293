// Generated known_hosts files, each judged by OpenSSH's ssh and by this
// tool's host-key check against one lab server with ed25519, RSA and ECDSA
// host keys; every file on which they differ is printed.
//
//   known_hosts_differential [CASES] [SEED]     (300 files, seed 1 by default)
//
// Exits 1 when any file is judged differently. The tool's check runs in
// this process: the SshSession the tool connects with, its known_hosts
// read from $HOME as for the tool.

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <stdexcept>

#include "differential/known_hosts_grammar.h"
#include "lab/ssh_test_server.h"
#include "lab/test_identities.h"
#include "lab/tool.h"
#include "lab/wire_format.h"
#include "ssh/ssh_session.h"

namespace {

using differential::WireKey;
using lab::wire_string;

WireKey wire_key_of(const std::string& public_key_line) {
  return {public_key_line.substr(0, public_key_line.find(' ')), lab::blob_of_key_line(public_key_line)};
}

// A point k·G on the curve: a valid public key no host has.
std::string curve_point(int nid, unsigned long k) {
  EC_GROUP* group = EC_GROUP_new_by_curve_name(nid);
  EC_POINT* point = EC_POINT_new(group);
  BIGNUM* scalar = BN_new();
  BN_set_word(scalar, k);
  EC_POINT_mul(group, point, scalar, nullptr, nullptr, nullptr);
  std::string octets(EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr), '\0');
  EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, reinterpret_cast<unsigned char*>(octets.data()),
                     octets.size(), nullptr);
  BN_free(scalar);
  EC_POINT_free(point);
  EC_GROUP_free(group);
  return octets;
}

// A positive number of `bytes` bytes, top bit set, as an SSH mpint.
std::string number(std::size_t bytes, char filler) {
  std::string value(bytes, filler);
  value[0] = '\xc3';
  return wire_string(std::string(1, '\0') + value);
}

// Keys of other hosts, of every type a known_hosts file may hold. OpenSSH
// checks no more of DSA, RSA and ed25519 keys than their form, so made-up
// numbers do.
std::vector<WireKey> other_keys() {
  const auto fixture = [](const std::string& name) { return wire_key_of(lab::read_file(lab::test_key_fixture(name))); };
  const std::string ed25519_key(32, '\x5a');
  const std::string p256 = curve_point(NID_X9_62_prime256v1, 4242);
  return {
      fixture("ed25519.pub"),
      fixture("ecdsa.pub"),
      fixture("rsa_openssh.pub"),
      fixture("host_ed25519-cert.pub"),  // a certificate of the server's ed25519 key
      {"ssh-ed25519", wire_string("ssh-ed25519") + wire_string(ed25519_key)},
      {"ecdsa-sha2-nistp384",
       wire_string("ecdsa-sha2-nistp384") + wire_string("nistp384") + wire_string(curve_point(NID_secp384r1, 4243))},
      {"ecdsa-sha2-nistp521",
       wire_string("ecdsa-sha2-nistp521") + wire_string("nistp521") + wire_string(curve_point(NID_secp521r1, 4244))},
      {"ssh-dss",
       wire_string("ssh-dss") + number(128, '\x17') + number(20, '\x29') + number(128, '\x31') + number(128, '\x47')},
      {"ssh-rsa", wire_string("ssh-rsa") + wire_string("\x01\x00\x01") + number(256, '\x65')},
      {"ssh-rsa", wire_string("ssh-rsa") + wire_string("\x01\x00\x01") + number(120, '\x65')},  // too short
      {"sk-ssh-ed25519@openssh.com",
       wire_string("sk-ssh-ed25519@openssh.com") + wire_string(ed25519_key) + wire_string("ssh:")},
      {"sk-ecdsa-sha2-nistp256@openssh.com", wire_string("sk-ecdsa-sha2-nistp256@openssh.com") +
                                                 wire_string("nistp256") + wire_string(p256) + wire_string("ssh:")},
  };
}

// Set by Ctrl-C or a kill: the run stops after the file at hand, so the
// lab server is stopped and the summary printed.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void request_stop(int) {
  g_stop = 1;
}

struct Verdict {
  bool accepted = false;
  std::string detail;
};

Verdict openssh_verdict(const lab::ToolHome& home, int port) {
  const lab::ProcessResult result = lab::run_openssh_client(home, "127.0.0.1", port);
  return {result.exit_code == 0, result.err};
}

Verdict tool_verdict(int port) {
  try {
    remote_backup::SshSession session;
    session.connect("127.0.0.1", port, "root");
    return {true, ""};
  } catch (const std::exception& error) {
    return {false, error.what()};
  }
}

std::string shown(const Verdict& verdict) {
  return verdict.accepted ? "connects" : "refuses: " + verdict.detail;
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned long cases = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 300;
  const unsigned long seed = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1;
  try {
    lab::SshServerOptions options;
    options.several_host_keys = true;
    const lab::TestSshServer server(options);
    server.authorize(lab::public_key_of(lab::TestKeys::get().rsa_openssh));
    const lab::ToolHome home;
    ::setenv("HOME", home.path().c_str(), 1);  // where the tool's check finds known_hosts
    ::unsetenv("SSH_AUTH_SOCK");

    differential::GrammarInputs inputs;
    inputs.port = server.port();
    for (const char* type : {"ssh-ed25519", "ssh-rsa", "ecdsa-sha2-nistp256"})
      inputs.server_keys.push_back(wire_key_of(server.host_public_key(type)));
    inputs.other_keys = other_keys();
    differential::KnownHostsGrammar grammar(inputs, seed);

    unsigned long openssh_accepted = 0, disagreements = 0;
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    unsigned long index = 0;
    for (; index < cases && g_stop == 0; ++index) {
      const std::string text = grammar.file();
      lab::write_file(home.known_hosts(), text);
      const Verdict openssh = openssh_verdict(home, server.port());
      const Verdict tool = tool_verdict(server.port());
      openssh_accepted += openssh.accepted;
      if (openssh.accepted == tool.accepted) continue;
      ++disagreements;
      std::cout << "=== seed " << seed << " file " << index << " (port " << server.port() << ")\n"
                << differential::visible(text) << "\n--- ssh " << shown(openssh) << "--- tool " << shown(tool)
                << "\n\n";
    }
    std::cout << "seed " << seed << ": " << index << " files, ssh connected with " << openssh_accepted << ", "
              << disagreements << " disagreements\n";
    return disagreements == 0 ? 0 : 1;
  } catch (const std::exception& error) {
    std::cerr << "known_hosts_differential: " << error.what() << "\n";
    return 2;
  }
}
