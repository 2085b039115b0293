#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace remote_backup {

// The names the off-site step writes on the far side, and nothing else:
// an archive "backup_YYYYMMDD_HHMMSS.tar.gz" travels encrypted as
// "backup_YYYYMMDD_HHMMSS.tar.gz.age", first under the hidden partial name
// ".backup_YYYYMMDD_HHMMSS.tar.gz.age.partial" until it is whole and
// checked. Any other name in the remote path is someone else's (the
// archive names as is_archive_name takes them).

std::string offsite_object_name(std::string_view archive_name);
std::string offsite_partial_name(std::string_view archive_name);

// The archive whose encrypted copy `object_name` is, if it is one of ours.
std::optional<std::string> archive_of_offsite_object(std::string_view object_name);
// The archive whose unfinished upload `object_name` is, if it is one of ours.
std::optional<std::string> archive_of_offsite_partial(std::string_view object_name);

}  // namespace remote_backup
