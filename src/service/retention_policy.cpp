/*
 * Reads the five settings one after another into a policy, and gathers the refusals in one list
 * instead of stopping at the first, so that a single reading reports every bad value.
 */
#include "service/retention_policy.h"

#include "service/instance_number.h"

namespace remote_backup {

namespace {

// `count` is assigned even when the value was refused, so a caller checks refused() before it uses
// the policy.
void read_count(const InstanceNumberKind& kind, std::string_view text, std::optional<std::uint64_t>& count,
                std::vector<std::string>& refusals) {
  InstanceNumber number = read_instance_number(kind, text);
  if (number.refused()) refusals.push_back(std::move(*number.refusal));
  count = number.value;
}

}  // namespace

RetentionPolicyReading read_retention_policy(const RetentionSettings& settings) {
  RetentionPolicyReading reading;
  read_count(k_keep, settings.keep, reading.policy.keep, reading.refusals);
  read_count(k_keep_daily, settings.keep_daily, reading.policy.keep_daily, reading.refusals);
  read_count(k_keep_weekly, settings.keep_weekly, reading.policy.keep_weekly, reading.refusals);
  read_count(k_keep_monthly, settings.keep_monthly, reading.policy.keep_monthly, reading.refusals);
  read_count(k_keep_yearly, settings.keep_yearly, reading.policy.keep_yearly, reading.refusals);
  return reading;
}

}  // namespace remote_backup
