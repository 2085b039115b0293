#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace remote_backup {

// The instance's record of good archives (the file "good-archives" in its
// state folder): the names of the archives of runs that exited 0, one a
// line. Its meaning never changes, so a record an older package wrote keeps
// counting.

// The names the record holds. A line that is not exactly an archive name
// (blank, a stray carriage return, anything else) is ignored.
std::set<std::string> read_good_archive_record(std::string_view text);

// What counts as good among the archives present: those the record names;
// with no record yet (an instance's first good run, the first after a
// package that kept none) every archive present counts as good, so such a
// run removes nothing an older package would have kept. Retention runs
// after a good run, once updated_good_archive_record has made the record:
// with none, a failed run's own archive would count as good too.
std::set<std::string> good_archive_names(const std::optional<std::set<std::string>>& record,
                                         const std::vector<std::string>& names_present);

// The record after a good run: this run's archive added, the names whose
// files are gone dropped (`names_present` is every archive of the folder,
// this run's included). With no record yet, every archive present is
// noted. The text is sorted, one name a line, each ended by a line feed.
std::string updated_good_archive_record(const std::optional<std::set<std::string>>& record,
                                        std::string_view this_runs_archive,
                                        const std::vector<std::string>& names_present);

}  // namespace remote_backup
