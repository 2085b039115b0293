// Numbers of the instance's file read exactly: a value that is not a whole
// number in range is refused with its message, never wrapped or guessed.

#include "service/instance_number.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "service/retention_policy.h"

namespace remote_backup {
namespace {

// An unset number has no value and yet is not refused, so the value alone cannot tell the two
// apart.
struct NumberCase {
  std::string text;
  std::optional<std::uint64_t> value;
  bool refused;
};

TEST(InstanceNumber, ReadExactlyOrRefused) {
  // Leading zeros are harmless however many there are, so a limit on the count of digits would be
  // wrong: thirty-four characters can still spell 100000. Zero is refused because the range starts
  // at 1.
  const NumberCase cases[] = {
      {"", std::nullopt, false},  // unset
      {"14", 14, false},
      {"1", 1, false},
      {"007", 7, false},
      {"100000", 100000, false},
      {"0000000000000000000000000000100000", 100000, false},
      {"0", std::nullopt, true},
      {"00", std::nullopt, true},
      {"100001", std::nullopt, true},
      {"18446744073709551617", std::nullopt, true},  // 2^64 + 1 wraps to 1 in shell arithmetic
      {"18446744073709551616", std::nullopt, true},
      {"99999999999999999999999999999999999999", std::nullopt, true},
      {"-1", std::nullopt, true},
      {"+5", std::nullopt, true},
      {" 5", std::nullopt, true},
      {"5 ", std::nullopt, true},
      {"5\n", std::nullopt, true},
      {"1_000", std::nullopt, true},
      {"1e3", std::nullopt, true},
      {"0x10", std::nullopt, true},
      {"5.0", std::nullopt, true},
      {"\xd9\xa5", std::nullopt, true},  // an Arabic-Indic five
      {"abc", std::nullopt, true},
  };
  for (const NumberCase& c : cases) {
    const InstanceNumber number = read_instance_number(k_keep, c.text);
    EXPECT_EQ(number.value, c.value) << c.text;
    EXPECT_EQ(number.refused(), c.refused) << c.text;
  }
}

TEST(InstanceNumber, TheRefusalNamesTheVariableAndShowsTheValueReadably) {
  EXPECT_EQ(read_instance_number(k_keep, "18446744073709551617").refusal,
            "KEEP=18446744073709551617 : nombre d'archives à garder invalide (un entier de 1 à 100000)");
  EXPECT_EQ(read_instance_number(k_keep_weekly, "0").refusal,
            "KEEP_WEEKLY=0 : nombre de semaines à garder invalide (un entier de 1 à 100000)");
  // The escape character is shown as the four characters \x1b, so the message cannot drive a
  // terminal, while the line feed is kept as it is.
  EXPECT_EQ(read_instance_number(k_keep_daily, "7\x1b[2J\nKEEP=1").refusal,
            "KEEP_DAILY=7\\x1b[2J\nKEEP=1 : nombre de jours à garder invalide (un entier de 1 à 100000)");
  // The kind gives the variable, the words for the message, and the lowest and highest value, both
  // of them allowed.
  const InstanceNumberKind port{"PORT", "port", 1, 65535};
  EXPECT_EQ(read_instance_number(port, "65535").value, 65535u);
  EXPECT_EQ(read_instance_number(port, "65536").refusal, "PORT=65536 : port invalide (un entier de 1 à 65535)");
  const InstanceNumberKind small{"TRIES", "nombre d'essais", 1, 5};
  // With a limit of 5, the values 6 and 9 exceed it in the first digit, 10 and 50 only once a
  // second digit is added.
  for (const char* text : {"6", "9", "10", "50"}) EXPECT_TRUE(read_instance_number(small, text).refused()) << text;
  EXPECT_EQ(read_instance_number(small, "05").value, 5u);
  // With the widest range the limit must be checked before the arithmetic: 18446744073709551616
  // would wrap to 0, which this kind allows, and pass as valid.
  const InstanceNumberKind widest{"N", "n", 0, UINT64_MAX};
  EXPECT_EQ(read_instance_number(widest, "18446744073709551615").value, UINT64_MAX);
  EXPECT_EQ(read_instance_number(widest, "0").value, 0u);
  EXPECT_TRUE(read_instance_number(widest, "18446744073709551616").refused());
}

TEST(RetentionPolicy, EveryRefusedValueIsReportedAndNoRuleIsTakenFromIt) {
  // The five texts are, in order, KEEP and its daily, weekly, monthly and yearly variants. An
  // empty one leaves its rule unset without a refusal.
  const RetentionPolicyReading good = read_retention_policy({"3", "07", "", "12", ""});
  EXPECT_FALSE(good.refused());
  EXPECT_EQ(good.policy.keep, 3u);
  EXPECT_EQ(good.policy.keep_daily, 7u);
  EXPECT_EQ(good.policy.keep_weekly, std::nullopt);
  EXPECT_EQ(good.policy.keep_monthly, 12u);
  EXPECT_TRUE(good.policy.any_rule());

  // With all five unset there is no rule at all, which any_rule() lets a caller tell from a policy
  // that keeps something.
  EXPECT_FALSE(read_retention_policy({}).policy.any_rule());
  const RetentionPolicyReading bad = read_retention_policy({"x", "7", "0", "", "-2"});
  EXPECT_TRUE(bad.refused());
  // Reading goes on after a refusal, so one pass reports all three bad values in the order of the
  // variables; the valid 7 and the empty text add no message.
  EXPECT_EQ(bad.refusals,
            (std::vector<std::string>{"KEEP=x : nombre d'archives à garder invalide (un entier de 1 à 100000)",
                                      "KEEP_WEEKLY=0 : nombre de semaines à garder invalide (un entier de 1 à 100000)",
                                      "KEEP_YEARLY=-2 : nombre d'années à garder invalide (un entier de 1 à 100000)"}));
}

}  // namespace
}  // namespace remote_backup
