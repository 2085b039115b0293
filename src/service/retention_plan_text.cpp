/*
 * Puts a retention plan into the French lines an operator reads. format_retention_plan writes the
 * rules that are set, then one line an archive, taking the verb from `keep` and the explanation
 * from `reason`; both were settled by plan_retention and are not worked out again here. The counts
 * quoted come from the policy passed in, so it has to be the one the plan was made with, which is
 * why the plan carries its own copy.
 */
#include "service/retention_plan_text.h"

namespace remote_backup {

namespace {

// Keeps the last two digits only, so 7 gives "07" and 123 gives "23"; the value must not be
// negative.
std::string two_digits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

// 2027 is split into 20 and 27, each padded on its own, so a year below 1000 keeps its leading
// zeros.
std::string four_digits(int value) {
  return two_digits(value / 100) + two_digits(value % 100);
}

std::string setting(const char* variable, const std::optional<std::uint64_t>& count) {
  return std::string(variable) + "=" + std::to_string(count.value_or(0));
}

std::string newest_of(const std::string& period, const char* variable, const std::optional<std::uint64_t>& count) {
  return "la plus récente des bonnes archives " + period + " (" + setting(variable, count) + ")";
}

// French takes the singular for 0 as well as 1, hence `<= 1`.
std::string good_archives(std::uint64_t count) {
  return std::to_string(count) + (count <= 1 ? " bonne archive plus récente" : " bonnes archives plus récentes");
}

// With KEEP=3 and one newer good archive, the text ends "1 bonne archive plus récente (elle part à
// partir de 3)".
std::string kept_failed_run(std::uint64_t newer_good, const RetentionPolicy& policy) {
  return "archive d'un échec, " + good_archives(newer_good) + " (elle part à partir de " +
         std::to_string(policy.good_archives_after_a_failure()) + ")";
}

}  // namespace

std::string describe_reason(const PlannedArchive& archive, const RetentionPolicy& policy) {
  const CivilDateTime& time = archive.time;
  switch (archive.reason) {
    case RetentionReason::no_rule:
      return "aucune règle KEEP* : tout est gardé";
    case RetentionReason::in_the_future:
      return "nommée plus d'un jour après l'heure actuelle : gardée, hors des règles";
    case RetentionReason::newer_than_newest_good:
      return "plus récente que la dernière bonne archive";
    case RetentionReason::last_good:
      // An unset optional never equals 1, so this wording needs KEEP to be set.
      if (policy.keep == 1u) return "la dernière bonne archive (KEEP=1)";
      return "parmi les " + std::to_string(policy.keep.value_or(0)) + " dernières bonnes archives (" +
             setting("KEEP", policy.keep) + ")";
    case RetentionReason::daily:
      return newest_of("du " + four_digits(time.year) + "-" + two_digits(time.month) + "-" + two_digits(time.day),
                       "KEEP_DAILY", policy.keep_daily);
    case RetentionReason::weekly: {
      // The week's own year is printed, not the calendar year: 1 January 2027 falls in 2026-W53.
      const IsoWeek week = iso_week(time.year, time.month, time.day);
      return newest_of("de la semaine " + four_digits(week.year) + "-W" + two_digits(week.week), "KEEP_WEEKLY",
                       policy.keep_weekly);
    }
    case RetentionReason::monthly:
      return newest_of("de " + four_digits(time.year) + "-" + two_digits(time.month), "KEEP_MONTHLY",
                       policy.keep_monthly);
    case RetentionReason::yearly:
      return newest_of("de " + four_digits(time.year), "KEEP_YEARLY", policy.keep_yearly);
    case RetentionReason::failed_run_kept:
      return kept_failed_run(archive.newer_good_archives, policy);
    case RetentionReason::beyond_every_rule:
      return "au-delà de toutes les règles";
    case RetentionReason::failed_run_removed:
      return "archive d'un échec, " + good_archives(archive.newer_good_archives);
  }
  // Every reason returns above; only a value outside the enumeration gets here.
  return {};
}

std::string describe_policy(const RetentionPolicy& policy) {
  std::string text;
  const std::pair<const char*, const std::optional<std::uint64_t>*> settings[] = {
      {"KEEP", &policy.keep},
      {"KEEP_DAILY", &policy.keep_daily},
      {"KEEP_WEEKLY", &policy.keep_weekly},
      {"KEEP_MONTHLY", &policy.keep_monthly},
      {"KEEP_YEARLY", &policy.keep_yearly},
  };
  // `*count` tests whether the setting is present, not its number, so a count of 0 would still be
  // listed.
  for (const auto& [variable, count] : settings)
    if (*count) text += (text.empty() ? "" : " ") + setting(variable, *count);
  return text.empty() ? "aucune" : text;
}

std::string format_retention_plan(const RetentionPlan& plan) {
  std::string text = "Règles : " + describe_policy(plan.policy) + "\n";
  if (plan.archives.empty()) return text + "Aucune archive dans le dossier.\n";
  // Both verbs are padded to ten characters so that the names line up.
  for (const PlannedArchive& archive : plan.archives)
    text += std::string(archive.keep ? "garder    " : "supprimer ") + archive.name + "  " +
            describe_reason(archive, plan.policy) + "\n";
  return text;
}

}  // namespace remote_backup
