/*
 * Decides by names alone which encrypted copies to make and which to remove; the copying itself is
 * the caller's. far_side_content sorts a listing into finished copies and unfinished uploads, and
 * the two planning functions put names through the KeptByRetention they are given, which
 * kept_by_policy builds from plan_retention. The planning functions work on sets, so a name given
 * twice counts once.
 */
#include "service/offsite_plan.h"

#include <algorithm>
#include <set>

#include "service/archive_names.h"
#include "service/offsite_names.h"
#include "service/retention_plan.h"

namespace remote_backup {

FarSideContent far_side_content(const std::vector<std::string>& object_names) {
  FarSideContent content;
  for (const std::string& name : object_names) {
    if (auto archive = archive_of_offsite_object(name)) content.archives.push_back(*archive);
    // The object's own name is stored here, not the archive's, since it is the object that gets
    // removed.
    if (archive_of_offsite_partial(name)) content.partial_objects.push_back(name);
  }
  std::sort(content.archives.begin(), content.archives.end());
  content.archives.erase(std::unique(content.archives.begin(), content.archives.end()), content.archives.end());
  std::sort(content.partial_objects.begin(), content.partial_objects.end());
  return content;
}

std::vector<std::string> archives_to_upload(const std::vector<std::string>& local_good_archives,
                                            const std::vector<std::string>& far_side_archives,
                                            const KeptByRetention& kept) {
  const std::set<std::string> there(far_side_archives.begin(), far_side_archives.end());
  // The rules see both sides together, as they will stand after the upload, so nothing is sent
  // that they would drop at once. With a rule keeping the newest two, 3 and 4 there and 1, 4 and 5
  // here, 4 and 5 stay and only 5 is sent.
  std::set<std::string> both(there);
  for (const std::string& name : local_good_archives)
    if (is_archive_name(name)) both.insert(name);
  const std::vector<std::string> kept_names = kept({both.begin(), both.end()});
  const std::set<std::string> stays(kept_names.begin(), kept_names.end());
  std::set<std::string> missing;
  for (const std::string& name : local_good_archives)
    if (is_archive_name(name) && !there.contains(name) && stays.contains(name)) missing.insert(name);
  // Names sort as their time stamps do.
  return {missing.rbegin(), missing.rend()};
}

std::vector<std::string> far_side_removals(const std::vector<std::string>& far_side_archives,
                                           const KeptByRetention& kept) {
  const std::set<std::string> there(far_side_archives.begin(), far_side_archives.end());
  const std::vector<std::string> kept_names = kept({there.begin(), there.end()});
  const std::set<std::string> stays(kept_names.begin(), kept_names.end());
  std::vector<std::string> removals;
  for (const std::string& name : there)
    if (!stays.contains(name)) removals.push_back(offsite_object_name(name));
  return removals;
}

}  // namespace remote_backup

namespace remote_backup {

KeptByRetention kept_by_policy(const RetentionPolicy& policy, const CivilDateTime& now) {
  // Policy and time are captured by value, so the function may outlive the arguments and uses the
  // same `now` at every call.
  return [policy, now](const std::vector<std::string>& good_archives) {
    const std::set<std::string> all_good(good_archives.begin(), good_archives.end());
    std::vector<std::string> kept;
    for (const PlannedArchive& archive : plan_retention(found_archives(good_archives, all_good), policy, now).archives)
      if (archive.keep) kept.push_back(archive.name);
    return kept;
  };
}

}  // namespace remote_backup
