// Instance files read as systemd reads an EnvironmentFile=. The same texts
// are read by systemd itself under scripts/test-units.

#include "service/environment_file.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

// The label becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores. The text is a std::string, not a C string, because one row holds a NUL byte.
struct EnvironmentFileCase {
  const char* label;
  std::string text;
  EnvironmentAssignments assignments;
};

class EnvironmentFileText : public ::testing::TestWithParam<EnvironmentFileCase> {};

// The whole result is compared, so a row also fails on an assignment that should have been
// dropped.
TEST_P(EnvironmentFileText, ReadsAsSystemdDoes) {
  EXPECT_EQ(read_environment_file_text(GetParam().text), GetParam().assignments) << GetParam().text;
}

// Some results are easy to misjudge. A backslash at the end of a comment continues the comment, so
// KEEP=3 on the next line is lost and only PORT remains. Within double quotes a backslash is
// removed before a quote, a backslash, a dollar sign or a backquote, but \n stays as two
// characters. Blanks between quoted parts vanish, so "x" 'y' z reads as xyz. In the NUL row the
// explicit length of 12 keeps the bytes after the NUL in the string; without it the text would end
// there by itself and the row would prove nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, EnvironmentFileText,
    ::testing::Values(
        EnvironmentFileCase{
            "plain", "HOSTNAME=nas.example.org\nPORT=22\n", {{"HOSTNAME", "nas.example.org"}, {"PORT", "22"}}},
        EnvironmentFileCase{"no_final_line_feed", "KEEP=14", {{"KEEP", "14"}}},
        EnvironmentFileCase{"comments_and_blank_lines", "# a comment\n; another\n\n  \nKEEP=3\n", {{"KEEP", "3"}}},
        EnvironmentFileCase{"comment_continued_by_backslash", "# note \\\nKEEP=3\nPORT=2\n", {{"PORT", "2"}}},
        EnvironmentFileCase{"hash_inside_a_value", "A=x#y\n", {{"A", "x#y"}}},
        EnvironmentFileCase{"blanks_around", "  A = value with spaces  \n", {{"A", "value with spaces"}}},
        EnvironmentFileCase{"empty_value", "KEEP=\n", {{"KEEP", ""}}},
        EnvironmentFileCase{"tabs_inside_kept_trailing_ones_dropped", "A=a\tb\t \n", {{"A", "a\tb"}}},
        EnvironmentFileCase{"control_character_kept", "A=a\x01z\n", {{"A", "a\x01z"}}},
        EnvironmentFileCase{"blanks_after_a_quote_dropped", "A=\"one\ntwo\"\t \n", {{"A", "one\ntwo"}}},
        EnvironmentFileCase{"single_quotes_keep_everything", "A='x \\\" $y'\n", {{"A", "x \\\" $y"}}},
        EnvironmentFileCase{
            "double_quotes_unescape_shell_characters", "A=\"a\\\"b\\\\c\\$d\\`e\\nf\"\n", {{"A", "a\"b\\c$d`e\\nf"}}},
        EnvironmentFileCase{"quotes_keep_blanks", "A=\"  x  \"\n", {{"A", "  x  "}}},
        EnvironmentFileCase{"quoted_parts_joined", "A=\"x\" 'y' z\n", {{"A", "xyz"}}},
        EnvironmentFileCase{"quoted_line_feed", "A=\"one\ntwo\"\n", {{"A", "one\ntwo"}}},
        EnvironmentFileCase{"backslash_outside_quotes", "A=x\\ y\\\\z\\\"\n", {{"A", "x y\\z\""}}},
        EnvironmentFileCase{"continued_line", "A=one \\\ntwo\nB=3\n", {{"A", "one two"}, {"B", "3"}}},
        EnvironmentFileCase{"continued_inside_double_quotes", "A=\"one\\\ntwo\"\n", {{"A", "onetwo"}}},
        EnvironmentFileCase{"carriage_return_ends_a_line", "A=1\r\nB=2\r\n", {{"A", "1"}, {"B", "2"}}},
        EnvironmentFileCase{"later_replaces_earlier", "A=1\nB=2\nA=3\n", {{"A", "3"}, {"B", "2"}}},
        EnvironmentFileCase{"line_without_equals_sign", "JUNK\nA=1\n", {{"A", "1"}}},
        EnvironmentFileCase{"invalid_names_dropped", "1A=x\nA-B=y\nA B=z\n_ok9=w\n", {{"_ok9", "w"}}},
        EnvironmentFileCase{"invalid_utf8_dropped", "A=\xff\nB=caf\xc3\xa9\n", {{"B", "caf\xc3\xa9"}}},
        EnvironmentFileCase{"nul_ends_the_file", std::string("A=1\nB=2\0C=3\n", 12), {{"A", "1"}, {"B", "2"}}},
        EnvironmentFileCase{"unfinished_quote_at_the_end", "A=\"open", {{"A", "open"}}},
        EnvironmentFileCase{"value_starting_with_a_dash", "PRIVATE_KEY=-key\n", {{"PRIVATE_KEY", "-key"}}}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(EnvironmentFileName, BackslashesEscapeTheNextCharacterAsInAPattern) {
  EXPECT_EQ(environment_file_name("nas"), "nas.conf");
  // The C++ literal doubles each backslash: the name is srv\x2ddata. The backslash only makes the
  // x literal, so the result has x2d in it and not the dash that systemd's escape stands for.
  EXPECT_EQ(environment_file_name("srv\\x2ddata"), "srvx2ddata.conf");
  // An escaped backslash leaves one backslash: a\\b becomes a\b.
  EXPECT_EQ(environment_file_name("a\\\\b"), "a\\b.conf");
}

}  // namespace
}  // namespace remote_backup
