// Splitting known_hosts lines into marker, hosts and key, and skipping
// comments, blank and malformed lines without losing the others.

#include "known_hosts/known_hosts_file.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace remote_backup {
namespace {

// No test here decodes this text: it is compared as it stands, so all it needs is to hold no
// blank.
constexpr const char* k_key = "AAAAC3NzaC1lZDI1NTE5AAAAINMKIX02paR0tm5HT3n9u1sPZ/Uf/qmHpHGAG3UeOvi2";

struct LineCase {
  const char* label;
  std::string line;
  // Empty when the parser has to skip the line.
  std::optional<KnownHostsLine> expected;
};

// The number 7 is the one the test hands to the parser, so comparing whole entries also shows that
// the number is passed through. The key is fixed to k_key; a case expecting another key builds its
// KnownHostsLine in full.
KnownHostsLine entry(HostKeyMarker marker, const char* hosts, const char* type = "ssh-ed25519") {
  return KnownHostsLine{7, marker, hosts, type, k_key};
}

class KnownHostsLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(KnownHostsLines, SplitIntoFieldsOrSkipped) {
  EXPECT_EQ(parse_known_hosts_line(GetParam().line, 7), GetParam().expected) << GetParam().line;
}

// Type and key with one space between them and nothing around them, so each case supplies its own
// separators and line end.
const std::string key_field = std::string("ssh-ed25519 ") + k_key;
const HostKeyMarker none = HostKeyMarker::none;

// Splitting is all that is judged: an unknown key type still makes an entry, and so does the cut
// key "AAAA", because a NUL ends the line as a line feed would. "example.org # ssh-ed25519" does
// hold three words, yet "#" in the type's place makes the line a skipped one. A NUL is added with
// std::string(1, '\0'), since one inside a literal would end the text there.
INSTANTIATE_TEST_SUITE_P(
    Cases, KnownHostsLines,
    ::testing::Values(
        LineCase{"plain", "example.org " + key_field, entry(none, "example.org")},
        LineCase{"comment_after_key", "example.org " + key_field + " admin@laptop more words",
                 entry(none, "example.org")},
        LineCase{"leading_blanks", " \t example.org " + key_field, entry(none, "example.org")},
        LineCase{"tabs", "example.org\tssh-ed25519\t" + std::string(k_key) + "\tcomment", entry(none, "example.org")},
        LineCase{"crlf", "example.org " + key_field + "\r", entry(none, "example.org")},
        LineCase{"crlf_after_comment", "example.org " + key_field + " comment\r", entry(none, "example.org")},
        LineCase{"list_and_ports", "a,[b]:2222,!c " + key_field, entry(none, "a,[b]:2222,!c")},
        LineCase{"revoked", "@revoked * " + key_field, entry(HostKeyMarker::revoked, "*")},
        LineCase{"cert_authority", "@cert-authority\t*.example.org " + key_field,
                 entry(HostKeyMarker::cert_authority, "*.example.org")},
        LineCase{"unknown_type_kept_for_import", "example.org ssh-unknown " + std::string(k_key),
                 entry(none, "example.org", "ssh-unknown")},
        LineCase{"blank", "", std::nullopt}, LineCase{"only_blanks", " \t \r", std::nullopt},
        LineCase{"comment", "# example.org " + key_field, std::nullopt},
        LineCase{"indented_comment", "   # note", std::nullopt},
        LineCase{"unknown_marker", "@trusted example.org " + key_field, std::nullopt},
        LineCase{"two_markers", "@revoked @cert-authority example.org " + key_field, std::nullopt},
        LineCase{"marker_alone", "@revoked", std::nullopt},
        LineCase{"marker_and_host_only", "@revoked example.org", std::nullopt},
        LineCase{"host_only", "example.org", std::nullopt},
        LineCase{"host_then_comment", "example.org # ssh-ed25519", std::nullopt},
        LineCase{"type_without_key", "example.org ssh-ed25519", std::nullopt},
        LineCase{"type_then_blanks", "example.org ssh-ed25519 \t ", std::nullopt},
        LineCase{"nul_ends_the_line", "example.org " + key_field + std::string(1, '\0') + "x y",
                 entry(none, "example.org")},
        LineCase{"nul_inside_the_key", "example.org ssh-ed25519 AAAA" + std::string(1, '\0') + k_key,
                 KnownHostsLine{7, none, "example.org", "ssh-ed25519", "AAAA"}}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(KnownHostsText, KeepsEveryGoodLineWithItsNumber) {
  // Far longer than a usual line: a reader that cut lines at a fixed size would number the next
  // entry wrongly or lose it.
  const std::string long_comment(10000, 'x');
  // CRLF and plain line feeds are mixed, and the last line has no line end at all but must still
  // be read.
  const std::string text = "# header\r\n\r\nbad line\n@revoked * " + key_field + "\r\n  \n[h]:2 " + key_field + " " +
                           long_comment + "\nlast " + key_field;
  const auto entries = parse_known_hosts(text);
  // Stops the test here on a wrong count, as the indexing below would run past the end.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].number, 4u);
  EXPECT_EQ(entries[0].marker, HostKeyMarker::revoked);
  EXPECT_EQ(entries[1].number, 6u);
  EXPECT_EQ(entries[1].hosts, "[h]:2");
  EXPECT_EQ(entries[2].number, 7u);
  EXPECT_EQ(entries[2].hosts, "last");
}

TEST(KnownHostsText, EmptyAndLineEndOnly) {
  EXPECT_TRUE(parse_known_hosts("").empty());
  EXPECT_TRUE(parse_known_hosts("\n\n\r\n").empty());
}

}  // namespace
}  // namespace remote_backup
