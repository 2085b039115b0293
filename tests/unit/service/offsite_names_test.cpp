// The names the off-site step writes on the far side, and only those.

#include "service/offsite_names.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

struct FarNameCase {
  const char* label;
  std::string name;
  std::optional<std::string> object_of;   // archive_of_offsite_object
  std::optional<std::string> partial_of;  // archive_of_offsite_partial
};

class FarSideName : public ::testing::TestWithParam<FarNameCase> {};

TEST_P(FarSideName, IsOursOnlyWhenWhole) {
  EXPECT_EQ(archive_of_offsite_object(GetParam().name), GetParam().object_of) << GetParam().name;
  EXPECT_EQ(archive_of_offsite_partial(GetParam().name), GetParam().partial_of) << GetParam().name;
}

const std::string k_archive = "backup_20261215_020000.tar.gz";

INSTANTIATE_TEST_SUITE_P(
    Table, FarSideName,
    ::testing::Values(FarNameCase{"encrypted_copy", k_archive + ".age", k_archive, std::nullopt},
                      FarNameCase{"partial_upload", "." + k_archive + ".age.partial", std::nullopt, k_archive},
                      FarNameCase{"clear_archive", k_archive, std::nullopt, std::nullopt},
                      FarNameCase{"other_suffix", k_archive + ".age.bak", std::nullopt, std::nullopt},
                      FarNameCase{"partial_without_dot", k_archive + ".age.partial", std::nullopt, std::nullopt},
                      FarNameCase{"no_such_date", "backup_20261301_020000.tar.gz.age", std::nullopt, std::nullopt},
                      FarNameCase{"letter_in_date", "backup_2026121x_020000.tar.gz.age", std::nullopt, std::nullopt},
                      FarNameCase{"short_time", "backup_20261215_02000.tar.gz.age", std::nullopt, std::nullopt},
                      FarNameCase{"prefix", "old-" + k_archive + ".age", std::nullopt, std::nullopt},
                      FarNameCase{"line_feed", k_archive + ".age\n", std::nullopt, std::nullopt},
                      FarNameCase{"folder_in_name", "x/" + k_archive + ".age", std::nullopt, std::nullopt},
                      FarNameCase{"empty", "", std::nullopt, std::nullopt}),
    [](const auto& instance) { return std::string(instance.param.label); });

TEST(FarSideName, NamesRoundTrip) {
  EXPECT_EQ(offsite_object_name(k_archive), k_archive + ".age");
  EXPECT_EQ(archive_of_offsite_object(offsite_object_name(k_archive)), k_archive);
  EXPECT_EQ(archive_of_offsite_partial(offsite_partial_name(k_archive)), k_archive);
  EXPECT_NE(offsite_partial_name(k_archive), offsite_object_name(k_archive));
}

}  // namespace
}  // namespace remote_backup
