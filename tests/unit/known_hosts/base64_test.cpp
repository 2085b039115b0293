// Base64 as OpenSSH reads and writes it in known_hosts.

#include "known_hosts/base64.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

// Checks base64 in both directions against fixed pairs of text and bytes. Decoding is strict about
// padding and spare bits but skips white space, and refused text gives nullopt, which is distinct
// from a successful decoding to no bytes. The encoding rows are also decoded again, so they hold
// the two functions to the same alphabet and padding.
struct Base64Case {
  const char* label;
  std::string text;
  std::optional<std::string> bytes;
};

class Base64Decoding : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decoding, AsOpenSshDecodes) {
  EXPECT_EQ(decode_base64(GetParam().text), GetParam().bytes);
}

// "AQ" stands for the values 0 and 16, twelve bits of which the first eight make the byte 1 and
// the last four are spare. "AR==" differs just in a spare bit and is refused, so a byte string has
// one accepted spelling apart from white space. Vertical tab, form feed and carriage return count
// as white space, even between the pads.
INSTANTIATE_TEST_SUITE_P(Cases, Base64Decoding,
                         ::testing::Values(Base64Case{"whole_groups", "AAEC", std::string("\0\1\2", 3)},
                                           Base64Case{"two_pads", "AQ==", "\1"}, Base64Case{"one_pad", "AQI=", "\1\2"},
                                           Base64Case{"spare_bits_set", "AR==", std::nullopt},
                                           Base64Case{"one_pad_short", "AQ=", std::nullopt},
                                           Base64Case{"no_pad", "AQ", std::nullopt},
                                           Base64Case{"pad_after_whole_group", "AAAA=", std::nullopt},
                                           Base64Case{"text_after_pad", "AQ==AA", std::nullopt},
                                           Base64Case{"space_between_pads", "AQ=\v=", "\1"},
                                           Base64Case{"control_spaces_skipped", "A\fQ\r==\r", "\1"},
                                           Base64Case{"not_base64", "AQ!=", std::nullopt}, Base64Case{"empty", "", ""}),
                         [](const auto& instance) { return std::string(instance.param.label); });

struct Base64EncodingCase {
  const char* label;
  std::string bytes;
  std::string text;
};

class Base64Encoding : public ::testing::TestWithParam<Base64EncodingCase> {};

// Only canonical text can be listed here, since the same row must hold in both directions.
TEST_P(Base64Encoding, PadsTheLastGroupAndDecodesBack) {
  EXPECT_EQ(encode_base64(GetParam().bytes), GetParam().text);
  EXPECT_EQ(decode_base64(GetParam().text), GetParam().bytes);
}

// The 48 bytes of the last row are the values 0 to 63 in order, six bits each: 00 10 83 splits
// into 0, 1, 2 and 3, or "ABCD". Its length is given because the bytes start with a NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, Base64Encoding,
    ::testing::Values(
        Base64EncodingCase{"empty", "", ""}, Base64EncodingCase{"one_byte", "\1", "AQ=="},
        Base64EncodingCase{"two_bytes", "\1\2", "AQI="},
        Base64EncodingCase{"whole_group", std::string("\0\1\2", 3), "AAEC"},
        Base64EncodingCase{
            "every_character",
            std::string(
                "\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97\x61\x96\x9b\x71\xd7\x9f\x82"
                "\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf",
                48),
            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace remote_backup
