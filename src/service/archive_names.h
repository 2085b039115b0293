#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "service/civil_time.h"

namespace remote_backup {

// The names the tool gives its files, matched whole with ASCII digits only.
// An archive is "backup_YYYYMMDD_HHMMSS.tar.gz" with a valid date and time
// (see is_valid_civil_date_time); any other name, "backup_20261301_000000"
// or one with a line feed among them, is no archive of ours: it neither
// counts nor goes.

// The run's local start time an archive name holds, or nothing when the
// name is not exactly one the tool writes.
std::optional<CivilDateTime> archive_name_time(std::string_view name);
bool is_archive_name(std::string_view name);

// The archive name for a time (a valid one, of the years 0 to 9999).
std::string archive_name_for(const CivilDateTime& time);

// The hidden partial file written beside an archive while it downloads:
// ".backup_YYYYMMDD_HHMMSS.tar.gz.part-XXXXXX", six ASCII letters or digits
// (mkostemp's). The archive it is for, or nothing for any other name.
std::optional<std::string_view> partial_file_archive_name(std::string_view name);
bool is_partial_file_name(std::string_view name);

}  // namespace remote_backup
