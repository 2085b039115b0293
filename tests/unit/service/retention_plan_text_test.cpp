// The plan as `--plan` prints it and the journal says it: every rule's
// words, with the period each archive was kept for.

#include "service/retention_plan_text.h"

#include <gtest/gtest.h>

namespace remote_backup {
namespace {

// Checks the French wording of retention plans, as a whole report from format_retention_plan and
// as single sentences from describe_reason. The first and last tests go through plan_retention, so
// their text also depends on its decisions; the middle one fills a PlannedArchive by hand to pick
// each reason directly. Texts are compared exactly, down to the padding and the final line feed.
std::string plan_name(const std::string& stamp) {
  return "backup_" + stamp + ".tar.gz";
}

TEST(RetentionPlanText, EveryRuleSaysWhyWithItsPeriod) {
  // The values stand in the order of the report's first line: KEEP, then daily, weekly, monthly,
  // yearly.
  const RetentionPolicy policy{3, 2, 2, 2, 2};
  // Newest first, with enough archives to use up each rule's count. KEEP takes the 10th, 9th and
  // 8th of January, so the daily rule counts the 7th and 6th; weekly then takes W53 and W52,
  // monthly 2026-11 and 2025-06, and yearly 2024 and 2023, the periods in between being already
  // seen.
  const std::vector<FoundArchive> found = {
      {plan_name("20270301_010000"), true},  {plan_name("20270110_020000"), false},
      {plan_name("20270110_010000"), true},  {plan_name("20270109_020000"), false},
      {plan_name("20270109_010000"), true},  {plan_name("20270108_010000"), true},
      {plan_name("20270107_020000"), false}, {plan_name("20270107_010000"), true},
      {plan_name("20270106_010000"), true},  {plan_name("20270106_000000"), true},
      {plan_name("20261231_010000"), true},  {plan_name("20261227_010000"), true},
      {plan_name("20261130_010000"), true},  {plan_name("20250630_010000"), true},
      {plan_name("20240101_010000"), true},  {plan_name("20231231_010000"), true},
  };
  const RetentionPlan plan = plan_retention(found, policy, {2027, 1, 10, 12, 0, 0});
  // "garder" is padded to the width of "supprimer" so that the names line up. The two failed runs
  // with newer good archives cover the singular (1) and the plural (3).
  EXPECT_EQ(format_retention_plan(plan),
            "Règles : KEEP=3 KEEP_DAILY=2 KEEP_WEEKLY=2 KEEP_MONTHLY=2 KEEP_YEARLY=2\n"
            "garder    backup_20270301_010000.tar.gz  nommée plus d'un jour après l'heure actuelle : gardée, hors "
            "des règles\n"
            "garder    backup_20270110_020000.tar.gz  plus récente que la dernière bonne archive\n"
            "garder    backup_20270110_010000.tar.gz  parmi les 3 dernières bonnes archives (KEEP=3)\n"
            "garder    backup_20270109_020000.tar.gz  archive d'un échec, 1 bonne archive plus récente (elle part "
            "à partir de 3)\n"
            "garder    backup_20270109_010000.tar.gz  parmi les 3 dernières bonnes archives (KEEP=3)\n"
            "garder    backup_20270108_010000.tar.gz  parmi les 3 dernières bonnes archives (KEEP=3)\n"
            "supprimer backup_20270107_020000.tar.gz  archive d'un échec, 3 bonnes archives plus récentes\n"
            "garder    backup_20270107_010000.tar.gz  la plus récente des bonnes archives du 2027-01-07 "
            "(KEEP_DAILY=2)\n"
            "garder    backup_20270106_010000.tar.gz  la plus récente des bonnes archives du 2027-01-06 "
            "(KEEP_DAILY=2)\n"
            "supprimer backup_20270106_000000.tar.gz  au-delà de toutes les règles\n"
            "garder    backup_20261231_010000.tar.gz  la plus récente des bonnes archives de la semaine 2026-W53 "
            "(KEEP_WEEKLY=2)\n"
            "garder    backup_20261227_010000.tar.gz  la plus récente des bonnes archives de la semaine 2026-W52 "
            "(KEEP_WEEKLY=2)\n"
            "garder    backup_20261130_010000.tar.gz  la plus récente des bonnes archives de 2026-11 "
            "(KEEP_MONTHLY=2)\n"
            "garder    backup_20250630_010000.tar.gz  la plus récente des bonnes archives de 2025-06 "
            "(KEEP_MONTHLY=2)\n"
            "garder    backup_20240101_010000.tar.gz  la plus récente des bonnes archives de 2024 (KEEP_YEARLY=2)\n"
            "garder    backup_20231231_010000.tar.gz  la plus récente des bonnes archives de 2023 (KEEP_YEARLY=2)\n");
}

TEST(RetentionPlanText, PeriodRulesNameTheirPeriod) {
  PlannedArchive archive;
  // A Friday whose ISO week belongs to the previous year: the same date must print as 2026-W53 for
  // the week, but as 2027-01 and 2027 for the month and year.
  archive.time = {2027, 1, 1, 1, 0, 0};
  // Five different counts, so a sentence that quotes another rule's count fails.
  const RetentionPolicy policy{1, 2, 3, 4, 5};
  const std::pair<RetentionReason, const char*> cases[] = {
      {RetentionReason::weekly, "la plus récente des bonnes archives de la semaine 2026-W53 (KEEP_WEEKLY=3)"},
      {RetentionReason::monthly, "la plus récente des bonnes archives de 2027-01 (KEEP_MONTHLY=4)"},
      {RetentionReason::yearly, "la plus récente des bonnes archives de 2027 (KEEP_YEARLY=5)"},
      {RetentionReason::last_good, "la dernière bonne archive (KEEP=1)"},
      {RetentionReason::no_rule, "aucune règle KEEP* : tout est gardé"},
  };
  for (const auto& [reason, text] : cases) {
    archive.reason = reason;
    EXPECT_EQ(describe_reason(archive, policy), text);
  }
  archive.reason = RetentionReason::failed_run_kept;
  // Set by hand because no plan is made here; the sentence gives this number and the KEEP value,
  // 4, from which the archive goes.
  archive.newer_good_archives = 2;
  EXPECT_EQ(describe_reason(archive, {4, {}, {}, {}, {}}),
            "archive d'un échec, 2 bonnes archives plus récentes (elle part à partir de 4)");
}

// An empty folder and an empty policy each get words of their own instead of a blank.
TEST(RetentionPlanText, AFolderWithoutArchivesAndNoRules) {
  EXPECT_EQ(format_retention_plan(plan_retention({}, {}, {2027, 1, 1, 0, 0, 0})),
            "Règles : aucune\nAucune archive dans le dossier.\n");
}

}  // namespace
}  // namespace remote_backup
