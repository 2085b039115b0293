// Text from the server on its way into a record: kept within a bound,
// valid UTF-8 and line structure kept, invalid bytes replaced, control
// characters made visible.

#include "base/text/server_text.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/text/bounded_text.h"

namespace remote_backup {
namespace {

struct TextCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

class ServerText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ServerText, IsShownSafely) {
  EXPECT_EQ(readable_server_text(GetParam().bytes), GetParam().shown);
}

const std::string k_replacement = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Table, ServerText,
    ::testing::Values(TextCase{"empty", "", ""}, TextCase{"plain_lines_and_tabs", "tar: x\n\ty\n", "tar: x\n\ty\n"},
                      TextCase{"accents_and_emoji", "créée 字 \xF0\x9F\x98\x80", "créée 字 \xF0\x9F\x98\x80"},
                      TextCase{"percent_braces_backslashes", "100% {0} {} C:\\x1b \\n", "100% {0} {} C:\\x1b \\n"},
                      TextCase{"terminal_escape_sequences", "\x1b[2J\x1b]0;owned\x07", "\\x1b[2J\\x1b]0;owned\\x07"},
                      TextCase{"carriage_return_forging_a_line", "ok\r2026-01-01 00:00:00,000 - INFO - fake",
                               "ok\\x0d2026-01-01 00:00:00,000 - INFO - fake"},
                      TextCase{"nul_backspace_del", std::string("a\0b\bc\x7f", 6), "a\\x00b\\x08c\\x7f"},
                      TextCase{"c1_controls",
                               "\xC2\x80\xC2\x9B"
                               "31m\xC2\x9F\xC2\xA0",
                               "\\x80\\x9b"
                               "31m\\x9f\xC2\xA0"},
                      TextCase{"invalid_byte",
                               "a\xFF"
                               "b",
                               "a" + k_replacement + "b"},
                      TextCase{"cut_short", "\xC3", k_replacement},
                      TextCase{"bad_continuation", "\xC3(", k_replacement + "("},
                      TextCase{"overlong", "\xC0\xAF", k_replacement + k_replacement},
                      TextCase{"overlong_escape", "\xC0\x9B", k_replacement + k_replacement},
                      TextCase{"surrogate", "\xED\xA0\x80", k_replacement + k_replacement + k_replacement},
                      TextCase{"beyond_unicode", "\xF4\x90\x80\x80",
                               k_replacement + k_replacement + k_replacement + k_replacement},
                      TextCase{"latin1_c1_byte_alone",
                               "\x9B"
                               "31m",
                               k_replacement + "31m"},
                      TextCase{"latin1", "\xE9t\xE9", k_replacement + "t" + k_replacement}),
    [](const auto& instance) { return std::string(instance.param.name); });

TEST(ServerText, NeverHoldsARawControlByte) {
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const std::string shown = readable_server_text(every_byte + "\xC2\x85\xC2\x9B");
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto byte = static_cast<unsigned char>(shown[i]);
    EXPECT_TRUE(byte >= 0x20 || byte == '\n' || byte == '\t') << "at " << i;
    EXPECT_NE(byte, 0x7F);
    if (byte == 0xC2 && i + 1 < shown.size()) {
      EXPECT_GT(static_cast<unsigned char>(shown[i + 1]), 0x9F);
    }
  }
}

struct BoundCase {
  const char* name;
  std::vector<std::string> chunks;  // as the server's packets bring them
  std::string kept;                 // with a bound of 8 bytes
};

class ServerTextBound : public ::testing::TestWithParam<BoundCase> {};

TEST_P(ServerTextBound, KeepsTheFirstAndLastBytesAndSaysHowManyWereLeftOut) {
  BoundedText text(8);
  for (const auto& chunk : GetParam().chunks) text.append(chunk);
  EXPECT_EQ(text.text(), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ServerTextBound,
    ::testing::Values(
        BoundCase{"nothing", {}, ""}, BoundCase{"under_the_bound", {"abc", "", "de"}, "abcde"},
        BoundCase{"at_the_bound", {"12345678"}, "12345678"},
        BoundCase{"one_byte_over", {"123456789"}, "1234\n[... 1 bytes left out ...]\n6789"},
        BoundCase{"cut_after_a_line_feed", {"abc\nefghijkl"}, "abc\n[... 4 bytes left out ...]\nijkl"},
        BoundCase{"byte_by_byte",
                  {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "a", "b", "c", "d", "e", "f", "g", "h", "i", "j"},
                  "0123\n[... 12 bytes left out ...]\nghij"},
        BoundCase{"large_then_small", {"0123456789", "ab"}, "0123\n[... 4 bytes left out ...]\n89ab"},
        BoundCase{"cut_between_whole_lines", {"ab\ncd\nef\ngh\n"}, "ab\n[... 6 bytes left out ...]\ngh\n"},
        BoundCase{"tail_inside_one_line", {"ab\ncd\nefghij\n"}, "ab\n[... 6 bytes left out ...]\nhij\n"},
        BoundCase{"tail_resumes_at_a_whole_character",
                  {"\u00e9\u00e9\u00e9\u00e9b"},
                  "\u00e9\u00e9\n[... 2 bytes left out ...]\n\u00e9b"},
        BoundCase{"head_ends_at_a_whole_character",
                  {"a\u00e9\u00e9\u00e9\u00e9"},
                  "a\u00e9\n[... 2 bytes left out ...]\n\u00e9\u00e9"}),
    [](const auto& instance) { return std::string(instance.param.name); });

// 200 MiB of error output, as a server may send it: what is kept stays
// within the bound, and the marker counts the rest.
TEST(ServerTextBound, HundredsOfMegabytesKeepTheDefaultBound) {
  BoundedText text;
  const std::string chunk(16 * 1024, 'x');
  constexpr std::uint64_t k_total = 200ull * 1024 * 1024;
  for (std::uint64_t sent = 0; sent < k_total; sent += chunk.size()) text.append(chunk);
  const std::string kept = text.text();
  EXPECT_LE(kept.size(), BoundedText::k_default_bound + 64);
  EXPECT_NE(kept.find("[... " + std::to_string(k_total - BoundedText::k_default_bound) + " bytes left out ...]"),
            std::string::npos);
}

}  // namespace
}  // namespace remote_backup
