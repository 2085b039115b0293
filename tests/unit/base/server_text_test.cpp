// Text from the server on its way into a record: valid UTF-8 and line
// structure kept, invalid bytes replaced, control characters made visible.

#include "base/text/server_text.h"

#include <gtest/gtest.h>

#include <vector>

namespace remote_backup {
namespace {

// Runs byte strings through readable_server_text and compares the outcome with the exact text
// expected. The table pins one rule per row, while the last test feeds in all 256 byte values and
// checks a property instead of a fixed string. A row's name becomes part of the test's name, so it
// must be unique and hold only letters, digits and underscores, as GoogleTest requires.
struct TextCase {
  const char* name;
  std::string bytes;
  std::string shown;
};

class ServerText : public ::testing::TestWithParam<TextCase> {};

TEST_P(ServerText, IsShownSafely) {
  EXPECT_EQ(readable_server_text(GetParam().bytes), GetParam().shown);
}

// U+FFFD in UTF-8. The expected texts hold one for each invalid byte, not one per broken sequence:
// the two bytes C0 AF give two, the three bytes of a surrogate give three.
const std::string k_replacement = "\xEF\xBF\xBD";

// Some literals are split because a hex escape takes in all hex digits that follow: "\x9B31m"
// would be read as one oversized escape. The string with a NUL needs its length, 6, or it would
// end after "a". A C1 control is shown by its code point, so C2 9B becomes \x9b, while C2 A0, just
// past that range, stays as it is.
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
  // In ascending order no byte from 0x80 up is followed by one that completes it (C2 is followed
  // by C3), so the valid two-byte C1 controls have to be appended separately.
  std::string every_byte;
  for (int byte = 0; byte < 256; ++byte) every_byte += static_cast<char>(byte);
  const std::string shown = readable_server_text(every_byte + "\xC2\x85\xC2\x9B");
  for (std::size_t i = 0; i < shown.size(); ++i) {
    // Plain char may be signed, and then 0xC3 would compare as negative and fail the test against
    // 0x20.
    const auto byte = static_cast<unsigned char>(shown[i]);
    EXPECT_TRUE(byte >= 0x20 || byte == '\n' || byte == '\t') << "at " << i;
    EXPECT_NE(byte, 0x7F);
    // C2 followed by 80 to 9F is a C1 control in UTF-8, which the checks on single bytes above
    // cannot notice.
    if (byte == 0xC2 && i + 1 < shown.size()) {
      EXPECT_GT(static_cast<unsigned char>(shown[i + 1]), 0x9F);
    }
  }
}

}  // namespace
}  // namespace remote_backup
