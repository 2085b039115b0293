/*
 * Decides whether the host field of a known_hosts line names a server. Callers build the lookup
 * name once with host_lookup_name and pass it to host_field_names, which sends a field starting
 * with '|' to the hash comparison and any other to the pattern list. The hash is taken over the
 * name exactly as given, so it must already be in lower case; only the pattern path folds case
 * itself.
 */
#include "known_hosts/host_pattern.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <optional>

#include "known_hosts/base64.h"

namespace remote_backup {
namespace {

constexpr std::string_view k_hash_magic = "|1|";
constexpr std::size_t k_sha1_length = 20;
// ssh gives up on a list whose single pattern is this long or longer.
constexpr std::size_t k_longest_pattern = 1022;

char lower(char c) {
  // tolower is undefined for negative values, which a plain char may hold.
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

std::string lowercase(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(), lower);
  return result;
}

// Glob matching with `*` (any run of characters) and `?` (one character),
// iterative so that a hostile pattern cannot exhaust the stack.
bool match_glob(std::string_view text, std::string_view pattern) {
  std::size_t t = 0, p = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    // Tested before the literal comparison, so a '*' in the text cannot use up the pattern's '*'
    // as an ordinary character.
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (star != std::string_view::npos) {
      // On a mismatch the latest '*' takes one more character and matching restarts after it. For
      // "abcb" against "*b", the 'b' at 1 leaves text over, so the retries go on until the last
      // 'b' fits.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

std::string host_lookup_name(std::string_view host, std::uint16_t port) {
  const std::string name = lowercase(host);
  if (port == 22) return name;
  // "Box" on port 2222 becomes "[box]:2222"; the glob matcher treats brackets as ordinary
  // characters.
  return "[" + name + "]:" + std::to_string(port);
}

HostMatch match_host_patterns(std::string_view name, std::string_view patterns) {
  const std::string lower_name = lowercase(name);
  bool positive = false;
  std::size_t start = 0;
  while (start < patterns.size()) {
    std::size_t end = patterns.find(',', start);
    if (end == std::string_view::npos) end = patterns.size();
    std::string_view pattern = patterns.substr(start, end - start);
    start = end + 1;
    const bool negated = !pattern.empty() && pattern.front() == '!';
    if (negated) pattern.remove_prefix(1);
    // Drops even an earlier positive match; the length is counted without the '!'.
    if (pattern.size() > k_longest_pattern) return HostMatch::none;
    if (!match_glob(lower_name, lowercase(pattern))) continue;
    if (negated) return HostMatch::negated;
    // Only noted, since a later pattern may still veto: "web*,!web2" matches web2 first, then ends
    // as negated.
    positive = true;
  }
  return positive ? HostMatch::positive : HostMatch::none;
}

bool matches_hashed_host(std::string_view name, std::string_view field) {
  if (field.substr(0, k_hash_magic.size()) != k_hash_magic) return false;
  const std::string_view rest = field.substr(k_hash_magic.size());
  const std::size_t separator = rest.find('|');
  if (separator == std::string_view::npos) return false;
  // Any spelling of the salt but the one ssh writes fails the comparison below, as for ssh.
  const std::optional<std::string> salt = decode_base64(rest.substr(0, separator));
  if (!salt || salt->size() != k_sha1_length) return false;

  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_length = 0;
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
           reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &digest_length) == nullptr)
    return false;
  // Compared as ssh does: the whole field against the one it would write.
  const std::string hash(reinterpret_cast<const char*>(digest), digest_length);
  const std::string expected = std::string(k_hash_magic) + encode_base64(*salt) + "|" + encode_base64(hash);
  return field == expected;
}

bool host_field_names(std::string_view field, std::string_view name) {
  // A field such as "|2|x" is never tried as a pattern, so it names no host.
  if (!field.empty() && field.front() == '|') return matches_hashed_host(name, field);
  return match_host_patterns(name, field) == HostMatch::positive;
}

}  // namespace remote_backup
