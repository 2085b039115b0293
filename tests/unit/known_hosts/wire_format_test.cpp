// The SSH wire format as OpenSSH reads key blobs: strings that carry their
// length, text strings, and multiple-precision integers.

#include "known_hosts/wire_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "lab/wire_format.h"

namespace remote_backup {
namespace {

TEST(WireReader, ReadsStringsAndIntegersInTurnUntilEmpty) {
  // The last two bytes carry no length, so they can only be read as an integer: high byte first,
  // 0x01 and 0x02 give 0x0102.
  const std::string data = lab::wire_string("abc") + std::string("\x01\x02", 2);
  WireReader in(data);
  EXPECT_EQ(in.string(), "abc");
  EXPECT_EQ(in.integer(2), 0x0102u);
  EXPECT_TRUE(in.empty());
  // Reading past the end gives nullopt, not zero, so a caller can tell missing data from a value.
  EXPECT_EQ(in.integer(1), std::nullopt);
}

struct WireFieldCase {
  const char* label;
  std::string data;
  // nullopt means refused; an empty string is a valid result, such as the number zero.
  std::optional<std::string> value;
};

class WireText : public ::testing::TestWithParam<WireFieldCase> {};

TEST_P(WireText, MayEndInANulThatIsNotPartOfIt) {
  WireReader in(GetParam().data);
  EXPECT_EQ(in.text(), GetParam().value);
}

// Texts holding a NUL are built with an explicit size, or they would end at it. The length 5 is
// followed by three bytes only, so the read must fail. Its literal is split before "abc" because
// those letters are hex digits and would be taken into \x05.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireText,
    ::testing::Values(WireFieldCase{"plain", lab::wire_string("ssh-rsa"), "ssh-rsa"},
                      WireFieldCase{"nul_at_the_end", lab::wire_string(std::string("rsa\0", 4)), "rsa"},
                      WireFieldCase{"nul_inside", lab::wire_string(std::string("r\0sa", 4)), std::nullopt},
                      WireFieldCase{"length_past_the_end",
                                    std::string("\0\0\0\x05"
                                                "abc",
                                                7),
                                    std::nullopt},
                      WireFieldCase{"length_cut_short", std::string("\0\0\0", 3), std::nullopt}),
    [](const auto& instance) { return std::string(instance.param.label); });

class WireNumber : public ::testing::TestWithParam<WireFieldCase> {};

TEST_P(WireNumber, IsPositiveAndAt16384BitsTheMost) {
  WireReader in(GetParam().data);
  EXPECT_EQ(in.bignum(), GetParam().value);
}

// 2048 bytes of 8 bits. Its top bit is set, so it needs a zero byte in front to be positive.
const std::string k_largest_magnitude(2048, '\xff');  // 16384 bits

// That zero byte is dropped and does not count towards the limit; a 0x01 in its place makes 16385
// bits, one too many.
INSTANTIATE_TEST_SUITE_P(
    Cases, WireNumber,
    ::testing::Values(WireFieldCase{"leading_zeros_dropped", lab::wire_string(std::string("\0\0\x7f", 3)), "\x7f"},
                      WireFieldCase{"zero", lab::wire_string(""), ""},
                      WireFieldCase{"negative", lab::wire_string("\x80"), std::nullopt},
                      WireFieldCase{"largest", lab::wire_string(std::string(1, '\0') + k_largest_magnitude),
                                    k_largest_magnitude},
                      WireFieldCase{"above_the_largest", lab::wire_string(std::string(1, '\x01') + k_largest_magnitude),
                                    std::nullopt},
                      WireFieldCase{"length_past_the_end",
                                    std::string("\0\0\0\x05"
                                                "abc",
                                                7),
                                    std::nullopt}),
    [](const auto& instance) { return std::string(instance.param.label); });

// 0x80 has its top bit set and would read back as negative, so it is written as two bytes, 00 80;
// 0x7f needs no such byte.
TEST(WireWriter, PrefixesLengthsAndKeepsNumbersPositive) {
  WireWriter out;
  out.string("abc");
  out.bignum("\x80");
  out.bignum("\x7f");
  EXPECT_EQ(out.take(),
            lab::wire_string("abc") + lab::wire_string(std::string("\0\x80", 2)) + lab::wire_string("\x7f"));
}

}  // namespace
}  // namespace remote_backup
