#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace differential {

// A public key as a known_hosts line writes it: its type name and its blob
// (the SSH wire form, not yet base64).
struct WireKey {
  std::string type;
  std::string blob;
};

// What the generated files are about: the server's port, its host keys,
// and keys of other hosts.
struct GrammarInputs {
  int port = 0;
  std::vector<WireKey> server_keys;
  std::vector<WireKey> other_keys;
};

// Known_hosts files at random from one seed: host patterns, `!` negation,
// hashed names, "[host]:port", markers, the server's and other keys, the
// spellings of key types, malformed blobs and base64, white space, CRLF,
// comments and long lines. The same seed gives the same files.
class KnownHostsGrammar {
 public:
  KnownHostsGrammar(GrammarInputs inputs, std::uint64_t seed);

  std::string file();

 private:
  std::string line();
  std::string entry_line();
  std::string marker();
  std::string hosts_field();
  std::string host_pattern();
  std::string hashed_name();
  std::string key_fields(const std::string& separator);
  std::string type_spelling(const WireKey& key);
  std::string mutated_blob(const WireKey& key);
  std::string mutated_base64(std::string text);
  std::string separator();

  bool chance(double probability);
  std::size_t below(std::size_t bound);
  template <typename T>
  T pick(const std::vector<T>& choices) {
    return choices[below(choices.size())];
  }

  GrammarInputs inputs_;
  std::mt19937_64 random_;
  // Set while a line is built whose marker ends at a tab: OpenSSH would end
  // the marker at the line's first space instead, which this tool does not
  // follow on purpose (see README), so such a line holds no space.
  bool tabs_only_ = false;
};

// `text` with tabs, CRs and other control characters made visible.
std::string visible(std::string_view text);

}  // namespace differential
