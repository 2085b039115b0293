#include "service/retention_plan.h"

namespace remote_backup {

std::vector<FoundArchive> found_archives(const std::vector<std::string>& names_present,
                                         const std::set<std::string>& good_names) {
  std::vector<FoundArchive> archives;
  for (const std::string& name : names_present) archives.push_back({name, good_names.count(name) > 0});
  return archives;
}

std::vector<std::string> RetentionPlan::future_names() const {
  std::vector<std::string> names;
  for (const PlannedArchive& archive : archives)
    if (archive.reason == RetentionReason::in_the_future) names.push_back(archive.name);
  return names;
}

std::vector<std::string> RetentionPlan::names_to_remove() const {
  std::vector<std::string> names;
  for (const PlannedArchive& archive : archives)
    if (!archive.keep) names.push_back(archive.name);
  return names;
}

RetentionPlan plan_retention(const std::vector<FoundArchive>&, const RetentionPolicy& policy, const CivilDateTime&) {
  return {policy, {}};
}

std::string describe_reason(const PlannedArchive&, const RetentionPolicy&) {
  return {};
}

std::string format_retention_plan(const RetentionPlan&) {
  return {};
}

}  // namespace remote_backup
