#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace remote_backup {

// Pings to a healthchecks-style check URL (PING_URL in the instance's
// file): "URL/start" when a run begins, "URL/STATUS" when it ends, 0 for
// success. The URL is a secret (whoever has it can report for the check):
// it is never logged whole.

// Why a PING_URL cannot be used (the journal's French message, which never
// shows the URL), or nothing when it can: http:// or https://, a host, no
// fragment (never sent), no blank, control character or byte outside ASCII.
std::optional<std::string> ping_url_problem(std::string_view url);

// The URLs: the step added to PING_URL's path, its trailing slashes dropped
// ("https://hc.example/ping/abc/" gives ".../abc/start"), before its query
// if it has one ("…/abc?create=1" gives "…/abc/start?create=1").
std::string ping_start_url(std::string_view url);
std::string ping_end_url(std::string_view url, int exit_status);

// The URL as the journal may show it: scheme and host (its port, no user
// or password), then "/…": "https://hc.example/…".
std::string redacted_url(std::string_view url);

// The run's last records, for the end ping's body: at most 100 lines and
// 10,000 bytes, the newest kept. Whole lines are dropped from the oldest;
// when the newest line alone is longer, its beginning is kept, cut at a
// UTF-8 character's boundary. Lines are kept as they come, each within
// the bound, so a run that writes much costs little memory.
class RecentRecords {
 public:
  static constexpr std::size_t k_most_lines = 100;
  static constexpr std::size_t k_most_bytes = 10000;

  void add_line(std::string_view line);  // without its line feed

  // The lines, each ended by a line feed.
  std::string body() const;

 private:
  std::deque<std::string> lines_;
};

// The longest start of `text` of at most `most_bytes` that does not cut a
// UTF-8 character.
std::string_view utf8_prefix(std::string_view text, std::size_t most_bytes);

}  // namespace remote_backup
