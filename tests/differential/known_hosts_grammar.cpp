/*
 * Builds known_hosts text top down: a file is made of lines, a line is blank, a comment, a cut-off
 * entry or a whole entry, and an entry strings together marker, hosts, key type, key and trailing
 * text. Every choice draws from the one engine in random_, so adding or removing a draw changes
 * what a seed produces from there on. The marker comes before the other fields because it may set
 * tabs_only_, which the separators and trailing text of that line obey. Keys are damaged at two
 * levels: first the wire blob, then the base64 made from it.
 */
#include "differential/known_hosts_grammar.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <utility>

#include "lab/wire_format.h"

namespace differential {
namespace {

std::string hmac_sha1(std::string_view key, std::string_view text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), digest, &length);
  // The digest is raw bytes that may include zeros, so the string is built from the length HMAC
  // reported.
  return std::string(reinterpret_cast<const char*>(digest), length);
}

}  // namespace

// A newline is shown as \n and then really breaks the line, so the output keeps the file's layout.
// Backslashes are doubled so that a literal backslash can't be mistaken for an escape.
std::string visible(std::string_view text) {
  static constexpr char k_hex[] = "0123456789abcdef";
  std::string shown;
  for (char c : text) {
    // Plain char may be signed; without the cast a byte such as 0xff would be negative and index
    // k_hex out of range.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\n')
      shown += "\\n\n";
    else if (c == '\t')
      shown += "\\t";
    else if (c == '\r')
      shown += "\\r";
    else if (c == '\\')
      shown += "\\\\";
    else if (byte < 0x20 || byte >= 0x7f)
      shown += std::string("\\x") + k_hex[byte >> 4] + k_hex[byte & 15];
    else
      shown += c;
  }
  return shown;
}

KnownHostsGrammar::KnownHostsGrammar(GrammarInputs inputs, std::uint64_t seed)
    : inputs_(std::move(inputs)), random_(seed) {}

bool KnownHostsGrammar::chance(double probability) {
  return std::uniform_real_distribution<double>(0, 1)(random_) < probability;
}

// Gives 0 to bound - 1. The bound must be at least 1, since bound - 1 would wrap round at 0; pick
// therefore needs a non-empty list, and so do both key lists in inputs_.
std::size_t KnownHostsGrammar::below(std::size_t bound) {
  return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random_);
}

std::string KnownHostsGrammar::file() {
  std::string text;
  const std::size_t lines = 1 + below(6);
  for (std::size_t i = 0; i < lines; ++i) {
    text += line();
    // Only the last line may lack its line end, in about one file in five; one line end in ten is
    // CRLF.
    if (i + 1 < lines || chance(0.8)) text += chance(0.1) ? "\r\n" : "\n";
  }
  return text;
}

// Out of twenty rolls, one gives an empty line, one a comment or blanks, one a truncated entry,
// and seventeen a full entry.
std::string KnownHostsGrammar::line() {
  switch (below(20)) {
    case 0:
      return "";
    case 1:
      return pick<std::string>({"# a comment", "\t# indented comment", "#", "   "});
    case 2: {  // cut short somewhere
      const std::string whole = entry_line();
      // The + 1 lets the cut fall anywhere from an empty line to the whole entry.
      return whole.substr(0, below(whole.size() + 1));
    }
    default:
      return entry_line();
  }
}

std::string KnownHostsGrammar::entry_line() {
  // Reset for each entry, or one tab-ended marker would restrict all later lines.
  tabs_only_ = false;
  std::string text = chance(0.1) ? pick<std::string>({" ", "\t", "  \t"}) : "";
  text += marker();
  text += hosts_field();
  // One separator is drawn and used on both sides of the key type.
  const std::string between = separator();
  text += between + key_fields(between);
  if (chance(0.3)) text += separator() + (tabs_only_ ? "comment" : pick<std::string>({"user@host", "a comment", "#x"}));
  if (chance(0.1)) text += tabs_only_ ? "\t" : pick<std::string>({" ", "\t", " \t "});
  if (chance(0.05)) text += "\r";
  return text;
}

std::string KnownHostsGrammar::marker() {
  // The thresholds give 72% no marker, 14% @revoked, 7% @cert-authority and 7% an odd spelling.
  const std::size_t roll = below(100);
  std::string name;
  if (roll < 72) return "";
  if (roll < 86)
    name = "@revoked";
  else if (roll < 93)
    name = "@cert-authority";
  else
    name = pick<std::string>({"@REVOKED", "@bogus", "@", "@revoked@revoked", "@revoked @revoked"});
  if (chance(0.25)) {
    tabs_only_ = true;
    // The two-word marker is the one spelling with a space inside, so it is rewritten with a tab.
    if (name.find(' ') != std::string::npos) name = "@revoked\t@revoked";
    return name + "\t";
  }
  // Any other marker ends at a space, as OpenSSH looks for one first.
  return name + pick<std::string>({" ", "  ", " \t"});
}

std::string KnownHostsGrammar::separator() {
  if (tabs_only_) return pick<std::string>({"\t", "\t\t"});
  return pick<std::string>({" ", " ", " ", "\t", "  ", " \t"});
}

std::string KnownHostsGrammar::hosts_field() {
  if (chance(0.12)) return hashed_name();
  std::string field;
  // 200 to 899 names of 14 to 16 characters each, so this prefix alone runs from 3090 to 14274
  // characters.
  if (chance(0.02))  // a long line of other hosts first
    for (std::size_t i = 0, count = 200 + below(700); i < count; ++i) field += "host" + std::to_string(i) + ".example,";
  const std::size_t patterns = 1 + below(3);
  for (std::size_t i = 0; i < patterns; ++i) field += (i ? "," : "") + host_pattern();
  return field;
}

std::string KnownHostsGrammar::host_pattern() {
  const std::string port = std::to_string(inputs_.port);
  // ssh gives up on a list with a pattern of 1022 characters or more.
  if (chance(0.02)) return std::string(995 + below(20), '*') + "[127.0.0.1]:" + port;
  const std::string other_port = std::to_string(inputs_.port + 1);
  const std::string negation = chance(0.15) ? "!" : "";
  // The first list writes the server's address plainly or with wildcards: port 40123 also appears
  // as 4012?. The second holds near misses, such as the next address, the next port, a missing
  // port or an extra digit (401230), and an empty pattern.
  if (chance(0.55))
    return negation + pick<std::string>({"[127.0.0.1]:" + port, "[127.0.0.1]:" + port, "127.0.0.1",
                                         "[127.0.0.?]:" + port, "[127.0.0.*]:*", "*", "[127.0.0.1]:*", "127.0.0.*",
                                         "[127.*.1]:" + port, "[127.0.0.1]:" + port.substr(0, port.size() - 1) + "?"});
  return negation + pick<std::string>({"[127.0.0.2]:" + port, "[127.0.0.1]:" + other_port, "other.example",
                                       "127.0.0.1:" + port, "[127.0.0.1]", "*.EXAMPLE", "[LOCALHOST]:" + port,
                                       "127.0.0.10", "", "[127.0.0.1]:" + port + "0"});
}

std::string KnownHostsGrammar::hashed_name() {
  const std::string port = std::to_string(inputs_.port);
  std::string salt(20, '\0');
  for (char& c : salt) c = static_cast<char>(below(256));
  const std::string name =
      pick<std::string>({"[127.0.0.1]:" + port, "[127.0.0.1]:" + port, "127.0.0.1", "[127.0.0.2]:" + port,
                         "[127.0.0.1]:" + std::to_string(inputs_.port + 1)});
  // The salt is the HMAC key and the host name the message; both salt and digest are 20 bytes, or
  // 28 base64 characters.
  std::string field = "|1|" + lab::base64_encode(salt) + "|" + lab::base64_encode(hmac_sha1(salt, name));
  switch (below(12)) {
    case 0:
      return field + ",other.example";  // a hashed name is the whole field
    case 1:
      return "|2|" + field.substr(3);
    case 2:
      // Cuts the digest's padding character and the last base64 digit before it.
      return field.substr(0, field.size() - 2);
    case 3:
      return "!" + field;
    default:
      return field;
  }
}

std::string KnownHostsGrammar::key_fields(const std::string& separator) {
  const WireKey key = chance(0.65) ? pick(inputs_.server_keys) : pick(inputs_.other_keys);
  std::string text = lab::base64_encode(chance(0.3) ? mutated_blob(key) : key.blob);
  if (chance(0.12)) text = mutated_base64(text);
  // The spelling follows the original key, so after a blob mutation the line and the blob may name
  // different types.
  const std::string type = chance(0.2) ? type_spelling(key) : key.type;
  switch (below(40)) {
    case 0:
      return type;  // no key
    case 1:
      return text;  // no type
    default:
      return type + separator + text;
  }
}

// The sk- ECDSA type doesn't start with "ecdsa-sha2-", so it shares the last list with ed25519 and
// DSA. A pick may equal the key's own type, which leaves the line unchanged.
std::string KnownHostsGrammar::type_spelling(const WireKey& key) {
  if (key.type == "ssh-rsa")
    return pick<std::string>({"rsa-sha2-256", "rsa-sha2-512", "rsa-sha2-512", "rsa", "RSA", "SSH-RSA",
                              "ssh-rsa-cert-v01@openssh.com", "ssh-dss"});
  if (key.type.starts_with("ecdsa-sha2-"))
    return pick<std::string>({"ecdsa", "ssh-ecdsa", "ECDSA", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                              "ecdsa-sha2-nistp521", "sk-ecdsa-sha2-nistp256@openssh.com"});
  return pick<std::string>({"ed25519", "ED25519", "SSH-ED25519", "ssh-ed25519-cert-v01@openssh.com",
                            "sk-ssh-ed25519@openssh.com", "ssh-foo", "ssh-ed25519", "ssh-rsa"});
}

// Field 0 is the type name. For RSA, fields 1 and 2 are the exponent and the modulus; for ECDSA,
// the curve name and the point. Each of the ten cases is equally likely.
std::string KnownHostsGrammar::mutated_blob(const WireKey& key) {
  std::vector<std::string> fields = lab::wire_fields(key.blob);
  const bool rsa = key.type == "ssh-rsa", ecdsa = key.type.starts_with("ecdsa-sha2-");
  switch (below(10)) {
    case 0:
      return key.blob + std::string(1 + below(6), static_cast<char>(below(256)));  // bytes after the key
    case 1:
      return key.blob + lab::wire_string("extra");
    case 2:
      return key.blob.substr(0, below(key.blob.size()));
    case 3: {  // the blob names another type, or none
      // The last name is built with an explicit length, as the literal would otherwise end at its
      // embedded NUL.
      std::vector<std::string> names{"ssh-dss",
                                     "ssh-foo",
                                     "",
                                     "ssh-ed25519",
                                     "ssh-rsa",
                                     "ecdsa-sha2-nistp384",
                                     key.type + std::string(1, '\0'),
                                     std::string("ssh\0-x", 6)};
      names.push_back(rsa ? pick<std::string>({"rsa-sha2-512", "rsa-sha2-256", "RSA", "rsa"})
                          : pick<std::string>({"ED25519", "ed25519", "ECDSA", "sk-ssh-ed25519@openssh.com"}));
      fields[0] = pick(names);
      return lab::wire_blob(fields);
    }
    case 4: {  // a length that runs past the end, or stops short
      std::string blob = key.blob;
      // Byte 3 is the low byte of the type name's big-endian length: for ssh-rsa, 7 becomes 8 or
      // 6, and every later field is read from the wrong offset.
      blob[3] = static_cast<char>(blob[3] + (chance(0.5) ? 1 : -1));
      return blob;
    }
    case 5:
      if (rsa)
        fields[1 + below(2)].insert(0, std::string(1 + below(2), '\0'));  // the same numbers
      else if (ecdsa)
        fields[1] = pick<std::string>({"nistp256", "nistp384", "nistp521", "nistp255"});
      else
        fields[1].resize(chance(0.5) ? 31 : 33);
      return lab::wire_blob(fields);
    case 6:
      // An mpint with its top bit set needs a leading zero byte to stay positive. An ECDSA point
      // starts with 4 when uncompressed; 2 announces a compressed point, which would be shorter,
      // and 5 is no valid form.
      if (rsa && fields[2].size() > 1 && fields[2][0] == '\0')
        fields[2].erase(0, 1);  // negative
      else if (ecdsa)
        fields[2][0] = chance(0.5) ? '\x02' : '\x05';
      else
        fields.back()[below(fields.back().size())] ^= 0x10;
      return lab::wire_blob(fields);
    case 7:
      // A plain ed25519 key has just two fields and passes unchanged. In a 65-byte P-256 point the
      // middle byte, index 32, is the last byte of X.
      if (fields.size() > 2) fields.back()[fields.back().size() / 2] ^= 0x01;  // off the curve, another number
      return lab::wire_blob(fields);
    case 8:
      // An empty field adds four zero bytes, its length.
      fields.push_back("");
      return lab::wire_blob(fields);
    default:
      fields.pop_back();
      return lab::wire_blob(fields);
  }
}

std::string KnownHostsGrammar::mutated_base64(std::string text) {
  const std::size_t padding = text.find('=');
  switch (below(6)) {
    case 0:
      if (padding != std::string::npos) return text.substr(0, padding);
      return text + "=";
    case 1:
      return text + "==";
    case 2:
      return text.insert(below(text.size()), "!");
    case 3:  // spare bits before the padding set
      if (padding != std::string::npos && padding > 0) text[padding - 1] = text[padding - 1] == 'A' ? 'B' : 'A';
      return text;
    case 4:
      return text.insert(below(text.size()), chance(0.5) ? "\v" : "\f");
    default:
      // Drops one to three characters, so the length is no longer a multiple of four: 68
      // characters become 65 to 67.
      return text.substr(0, text.size() - 1 - below(3));
  }
}

}  // namespace differential
