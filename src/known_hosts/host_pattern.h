#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace remote_backup {

// The name under which OpenSSH records a server: the host for port 22,
// "[host]:port" for any other port; lower case, as ssh writes it.
std::string host_lookup_name(std::string_view host, std::uint16_t port);

// How a known_hosts host field relates to a lookup name.
enum class HostMatch {
  none,      // no pattern names it
  positive,  // a pattern names it and no negated one does
  negated,   // a "!pattern" names it: the line never applies, whatever else matches
};

// Matches `name` against a comma-separated list of patterns with `*` and
// `?`, each possibly negated with `!`, ignoring case in the patterns.
HostMatch match_host_patterns(std::string_view name, std::string_view patterns);

// True when `field` is a hashed name "|1|salt|hash" whose hash is the
// HMAC-SHA1 of `name` keyed with the salt. Nothing for a field that is
// not hashed or not well formed.
bool matches_hashed_host(std::string_view name, std::string_view field);

// True when the host field of a known_hosts line names `name`: a hashed
// field by its hash, any other field by its pattern list.
bool host_field_names(std::string_view field, std::string_view name);

}  // namespace remote_backup
