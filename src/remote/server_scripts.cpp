#include "remote/server_scripts.h"

namespace remote_backup {

extern const char k_stage_archive_sh[];
extern const char k_remove_staged_sh[];

std::string_view stage_archive_script() {
  return k_stage_archive_sh;
}

std::string_view remove_staged_script() {
  return k_remove_staged_sh;
}

}  // namespace remote_backup
