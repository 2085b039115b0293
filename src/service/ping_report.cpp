#include "service/ping_report.h"

#include "base/text/utf8.h"

namespace remote_backup {

namespace {

constexpr std::string_view k_http = "http://";
constexpr std::string_view k_https = "https://";

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "https://" or "http://" when the URL starts with one (in any case), else "".
std::string_view scheme_of(std::string_view url) {
  for (const std::string_view scheme : {k_https, k_http}) {
    if (url.size() < scheme.size()) continue;
    bool same = true;
    for (std::size_t index = 0; index < scheme.size(); ++index) same = same && ascii_lower(url[index]) == scheme[index];
    if (same) return scheme;
  }
  return {};
}

// The authority: what follows the scheme, up to the path or the query.
std::string_view authority_of(std::string_view url) {
  const std::string_view rest = url.substr(scheme_of(url).size());
  return rest.substr(0, rest.find_first_of("/?#"));
}

// The host and port of an authority, without "user:password@".
std::string_view host_of(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  return at == std::string_view::npos ? authority : authority.substr(at + 1);
}

// The URL with `step` added to its path, before its query if it has one
// ("https://hc.example/abc?create=1" gives ".../abc/start?create=1"), the
// path's trailing slashes dropped.
std::string with_path_step(std::string_view url, std::string_view step) {
  const std::size_t query = url.find('?', scheme_of(url).size());
  std::string_view path = url.substr(0, query);
  while (path.ends_with('/') && path.size() > scheme_of(url).size() + authority_of(url).size()) path.remove_suffix(1);
  const std::string_view rest = query == std::string_view::npos ? std::string_view() : url.substr(query);
  return std::string(path) + "/" + std::string(step) + std::string(rest);
}

bool is_plain_url_byte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7f;
}

}  // namespace

std::optional<std::string> ping_url_problem(std::string_view url) {
  if (scheme_of(url).empty()) return "PING_URL : adresse de ping invalide (elle commence par http:// ou https://)";
  for (const char c : url)
    if (!is_plain_url_byte(c))
      return "PING_URL : adresse de ping invalide (un blanc, un caractère de contrôle ou non ASCII)";
  if (url.find('#') != std::string_view::npos)
    return "PING_URL : adresse de ping invalide (un « # » : la suite n'est jamais envoyée)";
  if (host_of(authority_of(url)).empty()) return "PING_URL : adresse de ping invalide (sans nom d'hôte)";
  return std::nullopt;
}

std::string ping_start_url(std::string_view url) {
  return with_path_step(url, "start");
}

std::string ping_end_url(std::string_view url, int exit_status) {
  return with_path_step(url, std::to_string(exit_status));
}

std::string redacted_url(std::string_view url) {
  const std::string_view scheme = scheme_of(url);
  if (scheme.empty()) return "…";
  std::string host;
  for (const char c : host_of(authority_of(url)))
    if (is_plain_url_byte(c)) host += c;
  return std::string(scheme) + host + "/…";
}

std::string_view utf8_prefix(std::string_view text, std::size_t most_bytes) {
  if (text.size() <= most_bytes) return text;
  // The start of the character the cut falls in (a character has three
  // continuation bytes at most); a cut inside a valid one goes before it.
  std::size_t start = most_bytes;
  for (int step = 0; step < 3 && start > 0 && is_utf8_continuation(text[start]); ++step) --start;
  const std::size_t claimed = utf8_claimed_length(static_cast<unsigned char>(text[start]));
  return text.substr(0, start < most_bytes && claimed > most_bytes - start ? start : most_bytes);
}

void RecentRecords::add_line(std::string_view line) {
  lines_.emplace_back(utf8_prefix(line, k_most_bytes - 1));
  if (lines_.size() > k_most_lines) lines_.pop_front();
}

std::string RecentRecords::body() const {
  std::size_t bytes = 0;
  std::size_t first = lines_.size();
  while (first > 0 && bytes + lines_[first - 1].size() + 1 <= k_most_bytes) bytes += lines_[--first].size() + 1;
  std::string text;
  text.reserve(bytes);
  for (std::size_t index = first; index < lines_.size(); ++index) text += lines_[index] + "\n";
  return text;
}

}  // namespace remote_backup
