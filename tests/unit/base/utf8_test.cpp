// The one UTF-8 decoder every text reader uses: the boundaries of each
// sequence length, and each way bytes fail to be a character.

#include "base/text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace remote_backup {
namespace {

// Checks decode_utf8 on the first character of a byte string, and utf8_claimed_length on a lead
// byte alone. The valid rows sit at the lowest and highest values of the sequence lengths, where a
// wrong bound would show. The others each break one rule of the encoding and expect length 0. The
// two functions differ on purpose: E2 claims three bytes, yet E2 82 decodes to nothing.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::size_t length;  // 0: not a valid character
  char32_t code_point;
};

class Utf8Decoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8Decoding, DecodesTheFirstCharacterOrNone) {
  const Utf8Character character = decode_utf8(GetParam().bytes);
  EXPECT_EQ(character.length, GetParam().length);
  // With length 0 there is no character, so the code point is left unchecked and the 0 in those
  // rows is just a filler.
  if (GetParam().length != 0) {
    EXPECT_EQ(character.code_point, GetParam().code_point);
  }
}

// Bytes after the first character are ignored, so "ab" has length 1. A NUL is a character of
// length 1, unlike empty input, and is built by count because the literal would be empty. E0 A0 80
// gives 0x20 << 6, or 0x800, the lowest value that needs three bytes, while E0 80 AF would give
// 0x2F, which fits in one and is refused as overlong.
INSTANTIATE_TEST_SUITE_P(Sequences, Utf8Decoding,
                         ::testing::Values(DecodeCase{"ascii_then_more", "ab", 1, U'a'},
                                           DecodeCase{"nul", std::string(1, '\0'), 1, 0},
                                           DecodeCase{"two_bytes_lowest", "\xC2\x80", 2, 0x80},
                                           DecodeCase{"two_bytes_accent", "\xC3\xA9t\xC3\xA9", 2, 0xE9},
                                           DecodeCase{"three_bytes_lowest", "\xE0\xA0\x80", 3, 0x800},
                                           DecodeCase{"three_bytes_replacement", "\xEF\xBF\xBD", 3, 0xFFFD},
                                           DecodeCase{"four_bytes_lowest", "\xF0\x90\x80\x80", 4, 0x10000},
                                           DecodeCase{"four_bytes_highest", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
                                           DecodeCase{"empty", "", 0, 0}, DecodeCase{"lone_continuation", "\x80", 0, 0},
                                           DecodeCase{"overlong_two", "\xC0\xAF", 0, 0},
                                           DecodeCase{"overlong_three", "\xE0\x80\xAF", 0, 0},
                                           DecodeCase{"overlong_four", "\xF0\x80\x80\xAF", 0, 0},
                                           DecodeCase{"surrogate", "\xED\xA0\x80", 0, 0},
                                           DecodeCase{"past_the_last_code_point", "\xF4\x90\x80\x80", 0, 0},
                                           DecodeCase{"five_byte_lead", "\xF8\x88\x80\x80\x80", 0, 0},
                                           DecodeCase{"cut_short", "\xE2\x82", 0, 0},
                                           DecodeCase{"continuation_missing", "\xE2\x28\xA1", 0, 0}),
                         [](const auto& instance) { return std::string(instance.param.name); });

// A continuation byte such as 80, or a byte that UTF-8 never uses such as FF, starts nothing and
// claims 0.
TEST(Utf8ClaimedLength, FollowsTheLeadByte) {
  EXPECT_EQ(utf8_claimed_length('a'), 1u);
  EXPECT_EQ(utf8_claimed_length(0x80), 0u);
  EXPECT_EQ(utf8_claimed_length(0xC3), 2u);
  EXPECT_EQ(utf8_claimed_length(0xE2), 3u);
  EXPECT_EQ(utf8_claimed_length(0xF0), 4u);
  EXPECT_EQ(utf8_claimed_length(0xFF), 0u);
}

}  // namespace
}  // namespace remote_backup
