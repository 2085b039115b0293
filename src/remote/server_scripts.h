#pragma once

#include <string_view>

namespace remote_backup {

// The scripts the stages run on the server, embedded at build time from
// src/remote/scripts/ (each file says what it takes and does).
std::string_view stage_archive_script();
std::string_view remove_staged_script();

}  // namespace remote_backup
