#include "service/good_archive_record.h"

namespace remote_backup {

std::set<std::string> read_good_archive_record(std::string_view) {
  return {};
}

std::set<std::string> good_archive_names(const std::optional<std::set<std::string>>&,
                                         const std::vector<std::string>&) {
  return {};
}

std::string updated_good_archive_record(const std::optional<std::set<std::string>>&, std::string_view,
                                        const std::vector<std::string>&) {
  return {};
}

}  // namespace remote_backup
