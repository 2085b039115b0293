/*
 * Keeps the list of good archives as text: parsed into a set, narrowed to the files still present,
 * then written back with the run's own archive added. The set sorts the lines and drops
 * duplicates.
 */
#include "service/good_archive_record.h"

#include "base/text/text_lines.h"
#include "service/archive_names.h"

namespace remote_backup {

std::set<std::string> read_good_archive_record(std::string_view text) {
  std::set<std::string> names;
  for_each_line(text, [&](std::string_view line) {
    if (is_archive_name(line)) names.emplace(line);
  });
  return names;
}

std::set<std::string> good_archive_names(const std::optional<std::set<std::string>>& record,
                                         const std::vector<std::string>& names_present) {
  std::set<std::string> good;
  for (const std::string& name : names_present)
    if (is_archive_name(name) && (!record || record->count(name) > 0)) good.insert(name);
  return good;
}

std::string updated_good_archive_record(const std::optional<std::set<std::string>>& record,
                                        std::string_view this_runs_archive,
                                        const std::vector<std::string>& names_present) {
  // Narrowing comes first and drops names whose files are gone: a record of A and B, with B and C
  // present, leaves B, and this run's C is then added.
  std::set<std::string> good = good_archive_names(record, names_present);
  if (is_archive_name(this_runs_archive)) good.emplace(this_runs_archive);
  std::string text;
  for (const std::string& name : good) text += name + "\n";
  return text;
}

}  // namespace remote_backup
