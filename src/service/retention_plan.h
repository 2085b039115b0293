#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "service/civil_time.h"
#include "service/retention_policy.h"

namespace remote_backup {

// An archive of the instance's folder (the account's regular file under an
// archive name), and whether it is a good run's.
struct FoundArchive {
  std::string name;
  bool good = false;
};

// The archives of the folder, each good when `good_names` holds it. Build
// `good_names` with good_archive_names (the record, or with no record yet
// every archive present).
std::vector<FoundArchive> found_archives(const std::vector<std::string>& names_present,
                                         const std::set<std::string>& good_names);

// Why an archive stays or goes.
enum class RetentionReason {
  // kept
  no_rule,                 // no KEEP* set: everything is kept
  in_the_future,           // named more than a day after now
  newer_than_newest_good,  // newer than the newest good archive
  last_good,               // one of the KEEP newest good archives
  daily,                   // the newest good archive of its day
  weekly,                  // ... of its ISO week
  monthly,                 // ... of its month
  yearly,                  // ... of its year
  failed_run_kept,         // a failed run's, fewer than max(KEEP,1) newer good archives
  // removed
  beyond_every_rule,   // a good archive that no rule keeps
  failed_run_removed,  // a failed run's, max(KEEP,1) newer good archives or more
};

struct PlannedArchive {
  std::string name;
  CivilDateTime time;
  bool good = false;
  bool keep = true;
  RetentionReason reason = RetentionReason::no_rule;
  // For a failed run's archive: how many good archives are newer (those in
  // the future aside).
  std::uint64_t newer_good_archives = 0;
};

struct RetentionPlan {
  RetentionPolicy policy;
  // Every archive, newest first. Names that are not archive names are not
  // in the plan (nothing is done to them), nor is a name given twice more
  // than once.
  std::vector<PlannedArchive> archives;

  // The names in the future (kept; the journal reports them), newest first.
  std::vector<std::string> future_names() const;
  std::vector<std::string> names_to_remove() const;
};

// The retention of the instance's folder, as a plan. `now` is the local
// civil time. The rules run in order over the good archives, newest first:
// KEEP keeps the newest N; each period rule then keeps the newest good
// archive of each period, for at most N periods that have one, and a period
// whose newest good archive an earlier rule kept counts as seen but not
// toward its N. Every archive newer than the newest good one stays. A failed
// run's archive never counts as good and goes only once max(KEEP,1) newer
// good archives exist. A name later than now plus one day (a clock that was
// ahead) is kept, never counted as the newest, never makes another archive
// go. With no rule set, everything is kept.
RetentionPlan plan_retention(const std::vector<FoundArchive>& archives, const RetentionPolicy& policy,
                             const CivilDateTime& now);

}  // namespace remote_backup
