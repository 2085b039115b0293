#pragma once

#include <functional>
#include <string>
#include <vector>

#include "service/civil_time.h"
#include "service/retention_policy.h"

namespace remote_backup {

// The instance's retention rules applied to a set of good archive names
// (every one counted as good): the names that stay.
using KeptByRetention = std::function<std::vector<std::string>(const std::vector<std::string>& good_archives)>;

// What the far side holds of ours, read from a listing of the remote path:
// the archives whose encrypted copies are there, and the unfinished uploads.
// Every other name is someone else's and is neither counted nor touched.
struct FarSideContent {
  std::vector<std::string> archives;
  std::vector<std::string> partial_objects;
};

// The instance's rules as the local retention applies them at `now`
// (local civil time), every name counted as good: the far side holds only
// good runs' archives.
KeptByRetention kept_by_policy(const RetentionPolicy& policy, const CivilDateTime& now);

FarSideContent far_side_content(const std::vector<std::string>& object_names);

// The good archives kept in the local folder that the far side lacks and
// would keep once they are there, newest first: the copies to make now,
// the ones a remote that was down missed among them.
std::vector<std::string> archives_to_upload(const std::vector<std::string>& local_good_archives,
                                            const std::vector<std::string>& far_side_archives,
                                            const KeptByRetention& kept);

// The encrypted copies that go: the same rules over the names found there,
// so that the far side keeps what the local retention would.
std::vector<std::string> far_side_removals(const std::vector<std::string>& far_side_archives,
                                           const KeptByRetention& kept);

}  // namespace remote_backup
