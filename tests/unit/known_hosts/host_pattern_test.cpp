// Host names against known_hosts host fields: glob patterns, lists,
// negation, ports and hashed names, as ssh matches them.

#include "known_hosts/host_pattern.h"

#include <gtest/gtest.h>

#include <string>

namespace remote_backup {
namespace {

// Follows a host from its name and port to a match in a known_hosts host field. host_lookup_name
// builds the one spelling used for lookups, with the port as part of the text. match_host_patterns
// compares such a name with a comma-separated pattern list and tells a negated match from no
// match, while host_field_names gives a plain yes or no, here for hashed fields.
TEST(HostLookupName, PlainForPort22BracketedOtherwiseLowerCase) {
  EXPECT_EQ(host_lookup_name("Example.ORG", 22), "example.org");
  EXPECT_EQ(host_lookup_name("example.org", 2222), "[example.org]:2222");
  EXPECT_EQ(host_lookup_name("::1", 2222), "[::1]:2222");
  EXPECT_EQ(host_lookup_name("::1", 22), "::1");
}

struct PatternCase {
  const char* name;
  const char* patterns;
  // Three outcomes, because a name that a negated pattern matches is excluded even when another
  // pattern in the list accepts it.
  HostMatch expected;
};

class HostPatterns : public ::testing::TestWithParam<PatternCase> {};

// More wildcards than a pattern may hold (the table keeps a pointer to it).
const std::string k_too_many_stars(1100, '*');

TEST_P(HostPatterns, MatchAsSshDoes) {
  EXPECT_EQ(match_host_patterns(GetParam().name, GetParam().patterns), GetParam().expected)
      << GetParam().name << " against " << GetParam().patterns;
}

// A negated match wins wherever it stands in the list, as the two orders of the same pair show. A
// negated pattern that does not match accepts nothing by itself, so "!other.org" gives none. A
// question mark needs exactly one character, and square brackets are literal, not a character set.
// An empty item between commas still counts as a pattern, which the empty name matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostPatterns,
    ::testing::Values(
        PatternCase{"example.org", "example.org", HostMatch::positive},
        PatternCase{"example.org", "EXAMPLE.Org", HostMatch::positive},
        PatternCase{"example.org", "example.or", HostMatch::none},
        PatternCase{"example.org", "xample.org", HostMatch::none}, PatternCase{"example.org", "*", HostMatch::positive},
        PatternCase{"example.org", "*.org", HostMatch::positive},
        PatternCase{"example.org", "ex*e.*g", HostMatch::positive},
        PatternCase{"example.org", "ex**", HostMatch::positive}, PatternCase{"example.org", "*.com", HostMatch::none},
        PatternCase{"example.org", "exampl?.org", HostMatch::positive},
        PatternCase{"example.org", "example.org?", HostMatch::none},
        PatternCase{"example.org", "other,example.org", HostMatch::positive},
        PatternCase{"example.org", "other,,another", HostMatch::none}, PatternCase{"", "a,,b", HostMatch::positive},
        PatternCase{"[127.0.0.1]:2222", "[127.0.0.1]:2222", HostMatch::positive},
        PatternCase{"[127.0.0.1]:2222", "127.0.0.1", HostMatch::none},
        PatternCase{"[127.0.0.1]:2222", "[127.0.0.?]:2222", HostMatch::positive},
        PatternCase{"[127.0.0.1]:2222", "[127.0.0.1]:22", HostMatch::none},
        PatternCase{"[127.0.0.1]:2222", "![127.0.0.1]:2222,[127.0.0.?]:2222", HostMatch::negated},
        PatternCase{"[127.0.0.1]:2222", "[127.0.0.?]:2222,![127.0.0.1]:2222", HostMatch::negated},
        PatternCase{"[127.0.0.2]:2222", "![127.0.0.1]:2222,[127.0.0.?]:2222", HostMatch::positive},
        PatternCase{"example.org", "!other.org", HostMatch::none}, PatternCase{"example.org", "!*", HostMatch::negated},
        PatternCase{"[::1]:2222", "[::1]:2222", HostMatch::positive},
        PatternCase{"example.org", k_too_many_stars.c_str(), HostMatch::none}));

struct HashedCase {
  const char* name;
  const char* field;
  bool matches;
};

class HashedNames : public ::testing::TestWithParam<HashedCase> {};

// The field cannot be turned back into a name, so a match means hashing the given name with the
// field's salt and getting the same hash.
TEST_P(HashedNames, MatchTheNameSshHashed) {
  EXPECT_EQ(host_field_names(GetParam().field, GetParam().name), GetParam().matches) << GetParam().field;
}

// Fields written by `ssh-keygen -H` for "[example.org]:2222" and "example.org".
constexpr const char* k_hashed_with_port = "|1|C2zkuaJrNmXYBndAnp6kwujfdT4=|xlHo6um0980QucbqfAGsNxSFMxY=";
// The parts after |1| are the salt and the hash, both in base64. The port belongs to the hashed
// text, so this field and the one above never match each other's name.
constexpr const char* k_hashed_plain = "|1|fhSJSHyC3QYHNirU6w/wlDDe9Dg=|2n7Hyo9CK/o1lalx+Xv9o2NfYQc=";

// The first altered hash ends in d instead of c, which changes just a spare bit: a decoder that
// ignored those bits would get the same hash, yet the field must not match. The next rows leave
// out the hash, shorten the salt, use characters outside base64 and change the leading number.
// "|1|x" does not match even a name spelt the same, because a field with that start is not
// compared as a pattern.
INSTANTIATE_TEST_SUITE_P(
    Cases, HashedNames,
    ::testing::Values(
        HashedCase{"[example.org]:2222", k_hashed_with_port, true},
        HashedCase{"example.org", k_hashed_with_port, false}, HashedCase{"example.org", k_hashed_plain, true},
        HashedCase{"[example.org]:2222", k_hashed_plain, false},
        HashedCase{"example.org", "|1|fhSJSHyC3QYHNirU6w/wlDDe9Dg=|2n7Hyo9CK/o1lalx+Xv9o2NfYQd=", false},
        HashedCase{"example.org", "|1|fhSJSHyC3QYHNirU6w/wlDDe9Dg=", false},
        HashedCase{"example.org", "|1|fhSJSHyC3QYHNirU6w/wlDDe9D=|2n7Hyo9CK/o1lalx+Xv9o2NfYQc=", false},
        HashedCase{"example.org", "|1|!!!!|2n7Hyo9CK/o1lalx+Xv9o2NfYQc=", false},
        HashedCase{"example.org", "|2|fhSJSHyC3QYHNirU6w/wlDDe9Dg=|2n7Hyo9CK/o1lalx+Xv9o2NfYQc=", false},
        HashedCase{"|1|x", "|1|x", false},
        // Salts spelt otherwise than ssh writes them: spare bits set, white space, 16 bytes.
        HashedCase{"example.org", "|1|fhSJSHyC3QYHNirU6w/wlDDe9Dh=|2n7Hyo9CK/o1lalx+Xv9o2NfYQc=", false},
        HashedCase{"example.org", "|1|fhSJSHyC3QYHNirU6w/wlDDe9Dg=\v|2n7Hyo9CK/o1lalx+Xv9o2NfYQc=", false},
        HashedCase{"example.org", "|1|fhSJSHyC\r3QYHNirU6w/wlDDe9Dg=|2n7Hyo9CK/o1lalx+Xv9o2NfYQc=", false},
        HashedCase{"example.org", "|1|AAAAAAAAAAAAAAAAAAAAAA==|2n7Hyo9CK/o1lalx+Xv9o2NfYQc=", false}));

}  // namespace
}  // namespace remote_backup
