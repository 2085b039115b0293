#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace remote_backup {

// What the instance's file asks to keep: KEEP (the newest N good archives),
// then KEEP_DAILY, KEEP_WEEKLY (ISO weeks, Monday first), KEEP_MONTHLY and
// KEEP_YEARLY (one archive for each of the newest N periods). An unset
// count is no rule; with none set, everything is kept.
struct RetentionPolicy {
  std::optional<std::uint64_t> keep;
  std::optional<std::uint64_t> keep_daily;
  std::optional<std::uint64_t> keep_weekly;
  std::optional<std::uint64_t> keep_monthly;
  std::optional<std::uint64_t> keep_yearly;

  bool any_rule() const { return keep || keep_daily || keep_weekly || keep_monthly || keep_yearly; }
  // How many newer good archives a failed run's archive waits for before it
  // goes: KEEP of them, or one without KEEP.
  std::uint64_t good_archives_after_a_failure() const { return std::max<std::uint64_t>(keep.value_or(0), 1); }
};

// The instance's values as its file gives them (empty when unset), each
// read with read_instance_number.
struct RetentionSettings {
  std::string_view keep;
  std::string_view keep_daily;
  std::string_view keep_weekly;
  std::string_view keep_monthly;
  std::string_view keep_yearly;
};

// The policy, or the messages of every value refused (then nothing may go).
struct RetentionPolicyReading {
  RetentionPolicy policy;
  std::vector<std::string> refusals;

  bool refused() const { return !refusals.empty(); }
};

RetentionPolicyReading read_retention_policy(const RetentionSettings& settings);

}  // namespace remote_backup
