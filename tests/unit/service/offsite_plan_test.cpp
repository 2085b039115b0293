// Which archives go off-site and which far-side copies go, by the rules
// the local folder keeps: catch-up newest first, nothing uploaded that
// would go at once, nothing of anyone else's counted or touched.

#include "service/offsite_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace remote_backup {
namespace {

std::string archive(const std::string& day) {
  return "backup_" + day + "_020000.tar.gz";
}

// Stand-ins for the instance's rules: every archive, or the newest N.
std::vector<std::string> every_one(const std::vector<std::string>& names) {
  return names;
}
KeptByRetention newest(std::size_t count) {
  return [count](std::vector<std::string> names) {
    std::sort(names.rbegin(), names.rend());
    if (names.size() > count) names.resize(count);
    return names;
  };
}

TEST(FarSideContent, CountsOnlyOurNames) {
  const FarSideContent content = far_side_content(
      {archive("20261203") + ".age", "notes.txt", archive("20261201") + ".age", archive("20261202"),
       "." + archive("20261204") + ".age.partial", "backup_x.tar.gz.age", archive("20261201") + ".age"});
  EXPECT_EQ(content.archives, (std::vector<std::string>{archive("20261201"), archive("20261203")}));
  EXPECT_EQ(content.partial_objects, (std::vector<std::string>{"." + archive("20261204") + ".age.partial"}));
}

struct UploadCase {
  const char* label;
  std::vector<std::string> local_good;
  std::vector<std::string> far_side;
  KeptByRetention kept;
  std::vector<std::string> uploads;
};

class Uploads : public ::testing::TestWithParam<UploadCase> {};

TEST_P(Uploads, AreTheMissingKeptOnesNewestFirst) {
  EXPECT_EQ(archives_to_upload(GetParam().local_good, GetParam().far_side, GetParam().kept), GetParam().uploads);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Uploads,
    ::testing::Values(
        UploadCase{"first_run", {archive("20261201")}, {}, every_one, {archive("20261201")}},
        UploadCase{"already_there", {archive("20261201")}, {archive("20261201")}, every_one, {}},
        // A remote down for two runs: three to make, the newest first.
        UploadCase{"catch_up",
                   {archive("20261201"), archive("20261203"), archive("20261202"), archive("20261204")},
                   {archive("20261201")},
                   every_one,
                   {archive("20261204"), archive("20261203"), archive("20261202")}},
        // The far side already holds two newer ones: an older local one
        // would be removed there at once, so it is not sent.
        UploadCase{"older_than_what_the_far_side_keeps",
                   {archive("20261201"), archive("20261204")},
                   {archive("20261202"), archive("20261203")},
                   newest(2),
                   {archive("20261204")}},
        UploadCase{"not_an_archive_name", {"notes.txt", archive("20261201")}, {}, every_one, {archive("20261201")}}),
    [](const auto& instance) { return std::string(instance.param.label); });

struct RemovalCase {
  const char* label;
  std::vector<std::string> far_side;
  KeptByRetention kept;
  std::vector<std::string> removals;
};

class Removals : public ::testing::TestWithParam<RemovalCase> {};

TEST_P(Removals, AreWhatTheRulesLetGo) {
  EXPECT_EQ(far_side_removals(GetParam().far_side, GetParam().kept), GetParam().removals);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Removals,
    ::testing::Values(RemovalCase{"everything_kept", {archive("20261201"), archive("20261202")}, every_one, {}},
                      RemovalCase{"beyond_two",
                                  {archive("20261203"), archive("20261201"), archive("20261202"), archive("20261204")},
                                  newest(2),
                                  {archive("20261201") + ".age", archive("20261202") + ".age"}},
                      RemovalCase{"none_there", {}, newest(1), {}}),
    [](const auto& instance) { return std::string(instance.param.label); });

}  // namespace
}  // namespace remote_backup

namespace remote_backup {
namespace {

// The far side under the instance's calendar, as the local folder keeps it.
TEST(FarSideCalendar, KeepsWhatTheLocalRetentionKeeps) {
  RetentionPolicy policy;
  policy.keep = 1;
  policy.keep_monthly = 2;
  const CivilDateTime now{2027, 3, 10, 12, 0, 0};
  const KeptByRetention kept = kept_by_policy(policy, now);
  const std::vector<std::string> far_side = {"backup_20270101_020000.tar.gz", "backup_20270115_020000.tar.gz",
                                             "backup_20270201_020000.tar.gz", "backup_20270220_020000.tar.gz",
                                             "backup_20270303_020000.tar.gz", "backup_20280101_020000.tar.gz"};
  // KEEP=1 takes March (its month seen, not counted), the monthly rule the
  // newest of February and of January; a name in the future stays.
  EXPECT_EQ(far_side_removals(far_side, kept),
            (std::vector<std::string>{"backup_20270101_020000.tar.gz.age", "backup_20270201_020000.tar.gz.age"}));
  EXPECT_EQ(archives_to_upload({"backup_20270201_020000.tar.gz", "backup_20270309_020000.tar.gz"}, far_side, kept),
            std::vector<std::string>{"backup_20270309_020000.tar.gz"});
}

}  // namespace
}  // namespace remote_backup
