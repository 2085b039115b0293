// Base64 as OpenSSH decodes it in known_hosts.

#include "known_hosts/base64.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

struct Base64Case {
  const char* label;
  std::string text;
  std::optional<std::string> bytes;
};

class Base64Decoding : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decoding, AsOpenSshDecodes) {
  EXPECT_EQ(decode_base64(GetParam().text), GetParam().bytes);
}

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

}  // namespace
}  // namespace remote_backup
